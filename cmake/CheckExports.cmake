# cmake -DNM=... -DLIBRARY=... [-DEXPECTED=list-file] [-DDIGEST=sha256] [-DMATCHING=regex]
#       [-DNOT_MATCHING=regex] -P CheckExports.cmake
# Fails unless the library's defined dynamic symbols are exactly the expected list, and, given a
# digest, unless the SHA-256 of the sorted names, one a line, is that digest. The list says what
# differs; the digest pins the set so that the list and the library cannot drift together.
# MATCHING and NOT_MATCHING narrow the digest to some of the names: one interface's, pinned apart
# from the other's, so that growing one never moves the other's pin.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(actual "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    list(APPEND actual ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT actual)
list(LENGTH actual n)

if(DEFINED EXPECTED)
  file(STRINGS ${EXPECTED} expected)
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    set(extra ${actual})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    list(REMOVE_ITEM missing ${actual})
    message(FATAL_ERROR "exported symbols differ\n  not expected: ${extra}\n  missing: ${missing}")
  endif()
  message(STATUS "${n} exported symbols, as expected")
endif()

if(DEFINED DIGEST)
  if(DEFINED MATCHING)
    list(FILTER actual INCLUDE REGEX "${MATCHING}")
  endif()
  if(DEFINED NOT_MATCHING)
    list(FILTER actual EXCLUDE REGEX "${NOT_MATCHING}")
  endif()
  list(LENGTH actual n)
  list(JOIN actual "\n" joined)
  string(SHA256 got "${joined}")
  if(NOT got STREQUAL DIGEST)
    list(JOIN actual "\n  " shown)
    message(FATAL_ERROR "the exported set changed: SHA-256 ${got}, pinned ${DIGEST}\n  ${shown}")
  endif()
  message(STATUS "${n} exported symbols, as pinned")
endif()
