# orsena_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...])
# One GoogleTest executable; every test case in it becomes a CTest test.
function(orsena_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  orsena_warnings(${name})
  # GoogleTest's comparisons, inlined at -O3, trip GCC 12's null-dereference analysis on
  # containers that cannot be null, and the fixtures' small vector appends its overflow analysis.
  target_compile_options(${name} PRIVATE -Wno-null-dereference -Wno-stringop-overflow)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ORSENA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  if(ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600 LABELS ${ARG_LABELS})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
  endif()
endfunction()
