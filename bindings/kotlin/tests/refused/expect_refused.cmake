# Compiles SOURCE against the binding and passes only if the compiler refuses every call in it.
execute_process(COMMAND ${KOTLINC} -cp ${CLASSPATH} -d ${OUT} ${SOURCE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# The lines the compiler refused, each once (it may give several reasons for one call).
string(REGEX MATCHALL "OutOfRange.kt:[0-9]+:" errors "${out}${err}")
list(REMOVE_DUPLICATES errors)
list(LENGTH errors count)
file(STRINGS ${SOURCE} calls REGEX "^    [a-zA-Z]+\\(")
list(LENGTH calls expected)
if(rc EQUAL 0 OR NOT count EQUAL expected)
  message(FATAL_ERROR "expected ${expected} refusals, the compiler gave ${count} (exit ${rc}):\n${out}${err}")
endif()
message(STATUS "refused, as expected:\n${err}")
