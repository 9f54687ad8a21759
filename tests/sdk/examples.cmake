# Installs the SDK from BUILD into WORK/prefix, then builds each example script
# it carries from a copy outside the source tree against that prefix and runs
# its tests (scenarios and validate, with the installed ulvo-host).
#   cmake -DBUILD=<build> -DSOURCE=<source> -DWORK=<scratch> -DGENERATOR=<generator> -DCXX=<c++>
#         [-DWINDOWS=ON -DOBJDUMP=<objdump> -DWINDRES=<windres> -DEMULATOR=<wine>] [-DNM=<nm>]
#         [-DCXX_FLAGS=...] [-DLINKER_FLAGS=...] [-DBUILD_TYPE=...] -P examples.cmake
# Linux: each library exports load_ulvo_client_script alone. Windows: each DLL
# is PE32 with that one export, imports only Windows' own DLLs and carries its
# version resource. Also: the calls ulvo_add_script refuses, the template built
# with add_subdirectory of platform/ and framework/ alone, and built without
# CMake from the pkg-config file (on Windows with the version resource of
# its script_rc).
cmake_minimum_required(VERSION 3.25)

set(examples script-template monitor-wall)
set(prefix ${WORK}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}\n${output}")
  endif()
  set(run_output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
message("installed the SDK into ${prefix}")

set(configure -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Werror ${CXX_FLAGS}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}")
if(BUILD_TYPE)
  list(APPEND configure -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
endif()
# A Windows build installs its libraries, package and pkg-config file under
# lib/i686-w64-mingw32, so that a Linux build can lie beside it in lib.
set(libdir ${prefix}/lib)
if(WINDOWS)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${prefix}/lib/cmake/ulvo/mingw-i686.cmake)
  set(libdir ${prefix}/lib/i686-w64-mingw32)
endif()

# build_script(NAME SOURCE [ARGS...]): configures and builds the project in
# SOURCE into WORK/build/NAME and checks the one script library it makes.
# Leaves the build folder in `build`.
function(build_script name source)
  set(build ${WORK}/build/${name})
  run(${CMAKE_COMMAND} -S ${source} -B ${build} ${configure} ${ARGN})
  run(${CMAKE_COMMAND} --build ${build} -j 2)
  file(GLOB library ${build}/*.so ${build}/*.dll)
  list(LENGTH library found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "${name}: expected one script library in ${build}, found [${library}]")
  endif()
  if(WINDOWS)
    file(STRINGS ${source}/CMakeLists.txt project_line REGEX "^project\\(")
    string(REGEX MATCH "VERSION ([0-9.]+)" version "${project_line}")
    run(${CMAKE_COMMAND} -DDLL=${library} -DOBJDUMP=${OBJDUMP} -DVERSION=${CMAKE_MATCH_1}
        -P ${SOURCE}/tests/windows/check_dll.cmake)
  else()
    run(${CMAKE_COMMAND} -DNM=${NM} -DLIBRARY=${library} -P ${SOURCE}/tests/panel/check_exports.cmake)
  endif()
  set(build ${build} PARENT_SCOPE)
endfunction()

foreach(example ${examples})
  # The copy the SDK carries, so that nothing can reach into the source tree
  # by a relative path, and the SDK is seen to carry all an example needs.
  set(source ${WORK}/src/${example})
  file(COPY ${prefix}/share/ulvo/examples/${example}/ DESTINATION ${source})
  build_script(${example} ${source})
  run(${CMAKE_COMMAND} -E chdir ${build} ctest --output-on-failure)
  string(REGEX MATCH "[0-9]+% tests passed[^\n]*" summary "${run_output}")
  message("${example}: built against the SDK; ${summary}")
endforeach()

# Calls that the package must refuse, each with its reason: a later version
# than it is (the next major, or a later minor of its own), and bad calls of
# ulvo_add_script; calls it takes with a warning, and beside each the same
# call put right, which it takes without one. Each is
# "refused|warned|clean ; project() arguments ; calls ; what the output says":
# `folder` stands for the project's folder.
file(STRINGS ${libdir}/cmake/ulvo/ulvoConfigVersion.cmake version_line REGEX "set\\(PACKAGE_VERSION ")
string(REGEX MATCH "\"([0-9]+)\\.([0-9]+)" version "${version_line}")
math(EXPR next_major "${CMAKE_MATCH_1} + 1")
math(EXPR next_minor "${CMAKE_MATCH_2} + 1")
set(add "ulvo_add_script(wall SOURCES a.cpp")
set(calls
    "refused|VERSION 1.0.0|find_package(ulvo ${next_major}.0 CONFIG REQUIRED)|but not accepted"
    "refused|VERSION 1.0.0|find_package(ulvo ${CMAKE_MATCH_1}.${next_minor} CONFIG REQUIRED)|but not accepted"
    "refused|VERSION 1.0.0|ulvo_add_script(broken)|SOURCES names no file"
    "refused|VERSION 1.0.0|ulvo_add_script(broken PANEL panels SOURCES a.cpp)|unknown arguments PANEL"
    "refused|VERSION 1.0.0|${add} VERSION 2)|VERSION must be major.minor.patch"
    "warned|VERSION 1.0.0|${add} PANELS panels SCENARIOS a.scenario)|SCENARIOS and VALIDATE_STEPS become tests only after enable_testing\\(\\)"
    "warned|VERSION 1.0.0|${add} PANELS panels VALIDATE_STEPS 10)|become tests only after enable_testing\\(\\)"
    "clean|VERSION 1.0.0|enable_testing()\n${add} PANELS panels SCENARIOS a.scenario VALIDATE_STEPS 10)|"
    "warned||${add})|no VERSION, and project\\(\\) states none: the DLL's version resource says 0.0.0"
    "clean||${add} VERSION 0.1.0)|"
    "refused|VERSION 1.0.0|enable_testing()\n${add} PANELS screens SCENARIOS a.scenario)|no PANELS folder folder/screens "
    "refused|VERSION 1.0.0|enable_testing()\nadd_subdirectory(sub)|no PANELS folder folder/sub/panels \\(the default, when PANELS names none\\)"
    "refused|VERSION 1.0.0|enable_testing()\n${add} PANELS panels STUDIO studio VALIDATE_STEPS 10)|no STUDIO folder folder/studio "
    "refused|VERSION 1.0.0|enable_testing()\n${add} PANELS panels SCENARIOS b.scenario)|no scenario folder/b.scenario ")
foreach(entry IN LISTS calls)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 expected)
  list(GET entry 1 project_arguments)
  list(GET entry 2 call)
  list(GET entry 3 says)
  string(REPLACE "\\n" "\n" call "${call}")
  set(folder ${WORK}/calls)
  file(REMOVE_RECURSE ${folder})
  file(WRITE ${folder}/a.cpp "")
  file(WRITE ${folder}/a.scenario "load\n")
  file(MAKE_DIRECTORY ${folder}/panels)
  # A folder of its own without panels, for the default that is not there.
  file(WRITE ${folder}/sub/CMakeLists.txt "${add} SCENARIOS ../a.scenario)\n")
  # A call of its own to find_package asks for a version this SDK is not.
  set(find "find_package(ulvo CONFIG REQUIRED)\n")
  if(call MATCHES "^find_package")
    set(find "")
  endif()
  file(WRITE ${folder}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\n"
                                      "project(calls ${project_arguments} LANGUAGES CXX)\n${find}${call}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${folder} -B ${folder}/build ${configure}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake breaks its messages into lines; the paths are matched whole.
  string(REGEX REPLACE "[ \t\n]+" " " flat "${output}")
  string(REPLACE "${folder}" "folder" flat "${flat}")
  if(expected STREQUAL "refused")
    set(held FALSE)
    if(NOT status EQUAL 0 AND flat MATCHES "${says}")
      set(held TRUE)
    endif()
  elseif(expected STREQUAL "warned")
    set(held FALSE)
    if(status EQUAL 0 AND flat MATCHES "CMake Warning" AND flat MATCHES "${says}")
      set(held TRUE)
    endif()
  else()
    set(held FALSE)
    if(status EQUAL 0 AND NOT flat MATCHES "CMake Warning")
      set(held TRUE)
    endif()
  endif()
  if(NOT held)
    message(FATAL_ERROR "${call} (project(calls ${project_arguments})) was not ${expected} with '${says}' "
                        "(status ${status}):\n${output}")
  endif()
endforeach()
message("find_package(ulvo) of another version and bad calls of ulvo_add_script refused, doubtful ones warned of")

# The framework taken in as source: add_subdirectory of platform/ and framework/ alone.
build_script(framework-as-source ${SOURCE}/tests/sdk/framework-as-source -DULVO_SOURCE=${SOURCE})
message("framework-as-source: the template built with add_subdirectory of platform/ and framework/")

# Without CMake: the template compiled and linked with the flags of ulvo.pc,
# by the same compiler as the SDK.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${libdir}/pkgconfig)
foreach(query --cflags --variable=script_cflags --variable=script_ldflags --variable=script_rc --libs)
  run(${PKG_CONFIG} ${query} ulvo)
  string(STRIP "${run_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  string(REGEX REPLACE "^--(variable=)?" "" name "${query}")
  set(pc_${name} ${flags})
endforeach()
separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(extra_link UNIX_COMMAND "${LINKER_FLAGS}")
set(folder ${WORK}/pkg-config)
set(template ${WORK}/src/script-template)
file(MAKE_DIRECTORY ${folder})
run(${CXX} ${pc_cflags} ${pc_script_cflags} ${extra} -Wall -Wextra -Werror -c ${template}/template_script.cpp
    -o ${folder}/template_script.o)
if(WINDOWS)
  set(library ${folder}/template_script.dll)
  set(host ${EMULATOR} ${prefix}/bin/ulvo-host.exe)
else()
  set(library ${folder}/libtemplate_script.so)
  set(host ${prefix}/bin/ulvo-host)
endif()
set(objects ${folder}/template_script.o)
if(WINDOWS)
  # The version resource from script_rc, with the template's own version and
  # description: the same resource text as ulvo_add_script's for it.
  file(STRINGS ${template}/CMakeLists.txt project_line REGEX "^project\\(")
  string(REGEX MATCH "VERSION ([0-9.]+) DESCRIPTION \"([^\"]*)\"" found "${project_line}")
  if(NOT found)
    message(FATAL_ERROR "no VERSION and DESCRIPTION in ${template}/CMakeLists.txt: ${project_line}")
  endif()
  set(version ${CMAKE_MATCH_1})
  execute_process(COMMAND ${pc_script_rc} template_script ${version} "${CMAKE_MATCH_2}"
                  OUTPUT_FILE ${folder}/template_script_version.rc RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${pc_script_rc} template_script ${version} failed (${status})")
  endif()
  file(READ ${folder}/template_script_version.rc written)
  file(READ ${WORK}/build/script-template/template_script_version.rc configured)
  if(NOT written STREQUAL configured)
    message(FATAL_ERROR "script_rc wrote another resource than ulvo_add_script:\n${written}\n---\n${configured}")
  endif()
  run(${WINDRES} ${folder}/template_script_version.rc -O coff -o ${folder}/template_script_version.o)
  list(APPEND objects ${folder}/template_script_version.o)
endif()
run(${CXX} -o ${library} ${objects} ${pc_script_ldflags} ${pc_libs} ${extra} ${extra_link})
if(WINDOWS)
  run(${CMAKE_COMMAND} -DDLL=${library} -DOBJDUMP=${OBJDUMP} -DVERSION=${version}
      -P ${SOURCE}/tests/windows/check_dll.cmake)
else()
  run(${CMAKE_COMMAND} -DNM=${NM} -DLIBRARY=${library} -P ${SOURCE}/tests/panel/check_exports.cmake)
endif()
run(${host} run --quiet --library ${library} --studio ${template}/studio --panels ${template}/panels
    ${template}/template.scenario)
message("script-template: built with pkg-config; its scenario passes")
