# Checks that a script library exports exactly its entry point.
#   cmake -DNM=<nm> -DLIBRARY=<libkavrin.so> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
string(STRIP "${listing}" listing)
string(REPLACE "\n" ";" symbols "${listing}")
set(names)
foreach(line IN LISTS symbols)
  # "<address> <type> <name>"
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "load_ulvo_client_script")
  message(FATAL_ERROR "${LIBRARY} must export load_ulvo_client_script alone; it exports:\n${listing}")
endif()
message(STATUS "${LIBRARY} exports load_ulvo_client_script alone")
