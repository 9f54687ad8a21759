# Under Wine, as in a facility: the C conformance host (written from the byte
# layout alone) drives kavrin.dll through ulvo-tap.dll, and must see exactly
# what it sees without the tap; then ulvo-host.exe replays the recordings:
# against kavrin.dll as in the field, against a changed kavrin.dll with a
# difference at its first changed command, and a recording made on Linux too.
#
#   cmake -DEMULATOR=wine -DCONFORMANCE=kavrin_conformance.exe -DTAP=ulvo-tap.dll -DKAVRIN=kavrin.dll
#         -DCHANGED=kavrin_changed.dll -DHOST=ulvo-host.exe -DLINUX_RECORDING=tour_linux.scenario
#         -DFOLDER=scratch -P wine_session.cmake
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
set(recording ${FOLDER}/conformance.scenario)

set(ENV{ULVO_TAP_SCRIPT} ${KAVRIN})
set(ENV{ULVO_TAP_LOG} ${recording})
execute_process(COMMAND ${EMULATOR} ${CONFORMANCE} ${TAP} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
unset(ENV{ULVO_TAP_SCRIPT})
unset(ENV{ULVO_TAP_LOG})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the conformance host through the tap, status ${status}:\n${out}${err}")
endif()
message("ok - the conformance host passes through ulvo-tap.dll")

# Installed as a facility does: the tap under the script's name, the real
# script beside it as kavrin.real.dll, the recording beside them by date and time.
set(installed ${FOLDER}/installed)
file(MAKE_DIRECTORY ${installed})
file(COPY_FILE ${TAP} ${installed}/kavrin.dll)
file(COPY_FILE ${KAVRIN} ${installed}/kavrin.real.dll)
execute_process(COMMAND ${EMULATOR} ${CONFORMANCE} ${installed}/kavrin.dll RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
file(GLOB beside ${installed}/kavrin-*.scenario)
list(LENGTH beside recordings)
if(NOT status EQUAL 0 OR recordings EQUAL 0)
  message(FATAL_ERROR "the tap installed as kavrin.dll: status ${status}, recordings [${beside}]:\n${out}${err}")
endif()
message("ok - installed as kavrin.dll, the tap loads kavrin.real.dll and records beside it")

# Replays RECORDING against LIBRARY and checks the status and, in the output, PATTERN.
function(replay what recording library wanted pattern)
  execute_process(COMMAND ${EMULATOR} ${HOST} replay ${recording} --library ${library} --quiet
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL wanted OR NOT "${out}${err}" MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: status ${status}, expected ${wanted} and \"${pattern}\":\n${out}${err}")
  endif()
  message("ok - ${what}")
endfunction()

replay("the session replays against kavrin.dll" ${recording} ${KAVRIN} 0 "commands as in the field")
replay("the load without QV_SYSTEM replays" ${FOLDER}/conformance-2.scenario ${KAVRIN} 0 "commands as in the field")
# The first arming of the Take: the line the changed script must be caught at.
file(READ ${recording} text)
string(FIND "${text}" "\nexpect ET 3 500\n" at)
if(at LESS 0)
  message(FATAL_ERROR "the recording arms no Take:\n${text}")
endif()
string(SUBSTRING "${text}" 0 ${at} before)
string(REGEX MATCHALL "\n" breaks "${before}")
list(LENGTH breaks line)
math(EXPR line "${line} + 2")
replay("a changed kavrin.dll differs at the first arming of the Take, line ${line}" ${recording} ${CHANGED} 1
       "conformance.scenario:${line}: the script did not send what it sent in the field\n  recorded: ET 3 500\n  actual:   ET 3 400")
replay("a recording made on Linux replays against kavrin.dll" ${LINUX_RECORDING} ${KAVRIN} 0 "commands as in the field")
