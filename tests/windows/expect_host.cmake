# Runs ulvo-host.exe under the emulator and checks how it ended: exit status
# STATUS and, in what it wrote to either stream, the pattern OUTPUT (and, when
# ABSENT is given, nowhere that pattern). ARGS separates the arguments with "|".
#
#   cmake -DEMULATOR=wine -DHOST=ulvo-host.exe "-DARGS=run|..." -DSTATUS=1 -DOUTPUT=regex -P expect_host.cmake
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND ${EMULATOR} ${HOST} ${arguments} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}:\n${text}")
endif()
if(NOT text MATCHES "${OUTPUT}")
  message(FATAL_ERROR "no \"${OUTPUT}\" in:\n${text}")
endif()
if(DEFINED ABSENT AND text MATCHES "${ABSENT}")
  message(FATAL_ERROR "\"${ABSENT}\" in:\n${text}")
endif()
