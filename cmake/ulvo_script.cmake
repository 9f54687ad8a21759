# ulvo_add_script: builds a panel script on the ulvo framework, the same call
# on Linux (a shared object for the offline host) and with the MinGW toolchain
# (the 32-bit DLL a facility's host loads).
#
#   ulvo_add_script(<name> SOURCES <file>...
#                   [VERSION <major.minor.patch>] [DESCRIPTION <text>]
#                   [PANELS <folder>] [STUDIO <folder>] [SYSTEM <name>]
#                   [SCENARIOS <file>...] [VALIDATE_STEPS <count>])
#
# The library exports load_ulvo_client_script and nothing else: everything is
# built with hidden visibility, and the framework, the platform and the C++
# runtime linked into it stay inside. On Windows the C and C++ runtime support
# is linked in, so that the DLL imports only Windows' own DLLs, and the DLL
# carries a version resource (VERSION, by default the project's, or 0.0.0;
# DESCRIPTION, by default the project's description).
#
# With SCENARIOS, each scenario file becomes a test <name>.scenario.<file name>
# run by ulvo-host in STUDIO (system SYSTEM) with the panel files of PANELS
# (by default the folder panels); VALIDATE_STEPS adds <name>.validate,
# ulvo-host's check of the script's conduct over a random session of that many
# steps. A cross build runs them under its emulator (Wine). Call
# enable_testing() first, so that ctest sees them: without it they are no
# tests, and ulvo_add_script warns. PANELS, STUDIO and the scenarios are taken
# relative to the calling CMakeLists.txt; one that is not there stops the
# configuration, named with its whole path.

include_guard(GLOBAL)

function(ulvo_add_script name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;DESCRIPTION;PANELS;STUDIO;SYSTEM;VALIDATE_STEPS"
                        "SOURCES;SCENARIOS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "ulvo_add_script(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "ulvo_add_script(${name}): SOURCES names no file")
  endif()
  if(NOT TARGET ulvo::framework)
    message(FATAL_ERROR "ulvo_add_script(${name}): no ulvo::framework; find_package(ulvo) first")
  endif()

  # The version the Windows resource carries; checked on every platform, so
  # that one CMakeLists.txt fails alike on both.
  set(version "${arg_VERSION}")
  if(NOT version)
    set(version "${PROJECT_VERSION}")
  endif()
  if(NOT version)
    message(WARNING "ulvo_add_script(${name}): no VERSION, and project() states none: the DLL's version "
                    "resource says 0.0.0. Give project() a VERSION (and a DESCRIPTION), or ulvo_add_script one.")
    set(version 0.0.0)
  endif()
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "ulvo_add_script(${name}): VERSION must be major.minor.patch, not '${version}'")
  endif()
  set(version_commas "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")

  # The resource template and the export table lie beside this file.
  set(support ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  add_library(${name} SHARED ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ulvo::framework)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                                           C_VISIBILITY_PRESET hidden)
  if(WIN32)
    set(ULVO_RC_VERSION "${version}")
    set(ULVO_RC_VERSION_COMMAS "${version_commas}")
    set(ULVO_RC_NAME "${name}")
    set(ULVO_RC_PRODUCT "${name}")
    set(ULVO_RC_DESCRIPTION "${arg_DESCRIPTION}")
    if(NOT ULVO_RC_DESCRIPTION)
      set(ULVO_RC_DESCRIPTION "${PROJECT_DESCRIPTION}")
    endif()
    # A quote inside a resource text is written twice.
    string(REPLACE "\"" "\"\"" ULVO_RC_DESCRIPTION "${ULVO_RC_DESCRIPTION}")
    set(resource ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
    configure_file(${support}/ulvo_script.rc.in ${resource} @ONLY)
    # name.dll, not libname.dll: the facility installs it under its own name.
    set_target_properties(${name} PROPERTIES PREFIX "")
    target_sources(${name} PRIVATE ${resource} ${support}/ulvo_script.def)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--exclude-all-symbols
                        -Wl,--no-undefined)
  else()
    set_target_properties(${name} PROPERTIES PREFIX "lib")
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  endif()

  if(arg_SCENARIOS OR arg_VALIDATE_STEPS)
    if(NOT CMAKE_TESTING_ENABLED)
      message(WARNING "ulvo_add_script(${name}): SCENARIOS and VALIDATE_STEPS become tests only after "
                      "enable_testing(): call it before ulvo_add_script, or ctest finds no test.")
    endif()
    _ulvo_add_script_tests(${name} "${arg_PANELS}" "${arg_STUDIO}" "${arg_SYSTEM}" "${arg_VALIDATE_STEPS}"
                           ${arg_SCENARIOS})
  endif()
endfunction()

# The scenario and validate tests of script `name`, run by ulvo-host.
function(_ulvo_add_script_tests name panels studio system steps)
  if(NOT TARGET ulvo::host)
    message(FATAL_ERROR "ulvo_add_script(${name}): scenarios need ulvo-host (ulvo::host), which this SDK lacks")
  endif()
  set(host $<TARGET_FILE:ulvo::host>)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(host ${CMAKE_CROSSCOMPILING_EMULATOR} ${host})
  endif()
  # The host would look for panels in the folder a test runs in, the build
  # folder: the default is the one beside the CMakeLists.txt instead.
  if(NOT panels)
    set(panels panels)
    set(panels_note " (the default, when PANELS names none)")
  endif()
  set(where "")
  foreach(option panels studio system)
    if(${option})
      if(NOT option STREQUAL "system")
        string(TOUPPER ${option} what)
        _ulvo_script_path(${option} ${name} "${what} folder" "${${option}}" "${${option}_note}")
      endif()
      list(APPEND where --${option} ${${option}})
    endif()
  endforeach()
  foreach(scenario ${ARGN})
    _ulvo_script_path(scenario ${name} "scenario" "${scenario}" "")
    get_filename_component(stem "${scenario}" NAME_WE)
    add_test(NAME ${name}.scenario.${stem} COMMAND ${host} run --quiet --library $<TARGET_FILE:${name}> ${where}
                                                   ${scenario})
  endforeach()
  if(steps)
    add_test(NAME ${name}.validate COMMAND ${host} validate $<TARGET_FILE:${name}> --seed 1 --steps ${steps}
                                           ${where})
  endif()
endfunction()

# _ulvo_script_path(<variable> <script> <what> <path> <note>): the path taken
# relative to the calling CMakeLists.txt, made whole; one that is not there
# stops here.
function(_ulvo_script_path variable name what path note)
  cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "ulvo_add_script(${name}): no ${what} ${path}${note}")
  endif()
  set(${variable} "${path}" PARENT_SCOPE)
endfunction()
