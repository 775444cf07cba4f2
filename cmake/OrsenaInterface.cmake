# Reads the rows of ffi/src/meta/interface.inc (the comment at its top describes them) with
# regular expressions rather than by compiling anything, so a cross build gets its contract
# version and exported set without running a program of the target.
#
# orsena_read_interface(<def-file> [<prefix>]) sets, in the caller's scope (prefix ORSENA unless
# given):
#   <prefix>_CONTRACT_VERSION  the contract version
#   <prefix>_INTERFACE_EXPORTS the symbols the rows export: the namespace and type records, for
#                              each operation its function, its checksum and its record, and the
#                              four asynchronous entry points of each result kind
# and makes CMake run again whenever the file changes. The symbols' prefixes come from the
# namespace row, so the same rows describe orsena_ffi and orsena_ext.
function(orsena_read_interface def_file)
  set(out ORSENA)
  if(ARGC GREATER 1)
    set(out ${ARGV1})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def_file})
  file(STRINGS ${def_file} rows REGEX "^ORSENA_[A-Z_]+\\(")
  set(version "")
  set(namespace "")
  set(type_items "")
  set(operations "")
  set(future_kinds "")
  foreach(row IN LISTS rows)
    if(row MATCHES "^ORSENA_CONTRACT_VERSION\\(([0-9]+)\\)$")
      set(version ${CMAKE_MATCH_1})
    elseif(row MATCHES "^ORSENA_NAMESPACE\\([a-z0-9_]+, *([a-z0-9_]+), *([A-Z0-9_]+)\\)$")
      set(lower ${CMAKE_MATCH_1})
      set(namespace ${CMAKE_MATCH_2})
    elseif(row MATCHES "^ORSENA_TYPE\\((RECORD|ENUM|ERROR), *([A-Z0-9_]+), *[A-Za-z0-9_]+\\)$")
      list(APPEND type_items ${CMAKE_MATCH_1}_${CMAKE_MATCH_2})
    elseif(row MATCHES "^ORSENA_OPERATION\\(([a-z0-9_]+), *([A-Z0-9_]+), *0x[0-9A-Fa-f]+,")
      list(APPEND operations "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
    elseif(row MATCHES "^ORSENA_FUTURE_KIND\\(([a-z0-9_]+), *[A-Za-z0-9_]+\\)$")
      list(APPEND future_kinds ${CMAKE_MATCH_1})
    else()
      message(FATAL_ERROR "${def_file}: cannot read the row\n  ${row}")
    endif()
  endforeach()
  if(version STREQUAL "" OR namespace STREQUAL "" OR operations STREQUAL "")
    message(FATAL_ERROR "${def_file}: no contract version, namespace or operation")
  endif()

  set(exports BIND_META_NAMESPACE_${namespace})
  foreach(item IN LISTS type_items)
    list(APPEND exports BIND_META_${namespace}_${item})
  endforeach()
  foreach(operation IN LISTS operations)
    string(REPLACE "=" ";" names ${operation})
    list(GET names 0 op)
    list(GET names 1 OP)
    list(APPEND exports bind_${lower}_fn_func_${op} bind_${lower}_checksum_func_${op}
         BIND_META_${namespace}_FUNC_${OP})
  endforeach()
  foreach(kind IN LISTS future_kinds)
    foreach(verb IN ITEMS poll cancel complete free)
      list(APPEND exports ffi_${lower}_future_${verb}_${kind})
    endforeach()
  endforeach()
  set(${out}_CONTRACT_VERSION ${version} PARENT_SCOPE)
  set(${out}_INTERFACE_EXPORTS ${exports} PARENT_SCOPE)
endfunction()
