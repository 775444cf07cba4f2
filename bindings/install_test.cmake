# Driven by CTest (see CMakeLists.txt beside this file): installs into a scratch prefix, then
# uses the installed Python package and jar with nothing pointing at the library, so that each
# must find the installed one on its own.
function(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=ORSENA_FFI_LIBRARY ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

run(${CMAKE_COMMAND} -E env PYTHONPATH=${PREFIX}/${PYTHON_DIR} ${PYTHON} -B -c
  "import orsena\nprint(orsena._lib.path)\nprint(orsena.decide(orsena.SealCheck.ABSENT))")
if(NOT LAST_OUTPUT MATCHES "^${PREFIX}/.*\nVerdict.UNSEALED\n$")
  message(FATAL_ERROR "the installed Python package did not use the installed library:\n${LAST_OUTPUT}")
endif()

# The README's program, with the installed jar and its Maven dependencies on the class path (the
# jar finds the library it carries, or else the installed one).
file(READ ${DEPENDENCIES} dependencies)
string(STRIP "${dependencies}" dependencies)
run(${JAVA} -cp ${TESTS_JAR}:${PREFIX}/share/java/orsena.jar:${dependencies} ReadmeKt ${WAV})
if(NOT LAST_OUTPUT MATCHES "^VERIFIED none \\[\\]\n")
  message(FATAL_ERROR "the installed jar did not work:\n${LAST_OUTPUT}")
endif()
