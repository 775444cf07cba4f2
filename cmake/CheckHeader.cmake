# cmake -DHEADER=orsena_ffi.h -DEXPORTS=list-file -DSTAMP=file -P CheckHeader.cmake
# Fails unless the names the header declares with ORSENA_FFI_EXPORT are exactly the exported
# set, one name a line in EXPORTS, and each description record is declared as the byte array it
# is; then touches STAMP. Run by the build whenever either changes. (The compiler holds every
# function's declaration against its definition or its row of the interface table.)
# HEADER may be a list: the headers that together declare the exported set.
set(text "")
foreach(header IN LISTS HEADER)
  file(READ ${header} one)
  string(APPEND text "${one}\n")
endforeach()
string(REGEX REPLACE "#define ORSENA_FFI_EXPORT[^\n]*" "" text "${text}")
# Brackets would group list items; only the names matter here.
string(REPLACE "[" "(" text "${text}")
string(REPLACE "]" ")" text "${text}")
string(REGEX MATCHALL "ORSENA_FFI_EXPORT[^;]*" declarations "${text}")
set(declared "")
foreach(declaration IN LISTS declarations)
  if(NOT declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*) *\\(")
    message(FATAL_ERROR "${HEADER}: cannot find the name in\n  ${declaration}")
  endif()
  set(name ${CMAKE_MATCH_1})
  # No translation unit can see a record's declaration beside its definition (a std::array), so
  # its form is checked here: a caller that took it for anything but bytes would read garbage.
  string(REGEX REPLACE "[ \n]+" " " declaration "${declaration}")
  if(name MATCHES "^BIND_META_" AND
     NOT declaration STREQUAL "ORSENA_FFI_EXPORT extern const uint8_t ${name}()")
    message(FATAL_ERROR "${HEADER}: ${name} is not declared as extern const uint8_t ${name}[]\n"
      "  ${declaration}")
  endif()
  list(APPEND declared ${name})
endforeach()
list(SORT declared)
file(STRINGS ${EXPORTS} exported)
list(SORT exported)
if(NOT declared STREQUAL exported)
  set(undeclared ${exported})
  list(REMOVE_ITEM undeclared ${declared})
  set(unexported ${declared})
  list(REMOVE_ITEM unexported ${exported})
  message(FATAL_ERROR "${HEADER} does not declare the exported set\n"
    "  exported but not declared: ${undeclared}\n"
    "  declared but not exported: ${unexported}")
endif()
file(TOUCH ${STAMP})
