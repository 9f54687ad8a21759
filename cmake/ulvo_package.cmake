# `cmake --install`: the SDK a script author builds against. Headers go to
# include/ulvo (so that a script includes "framework/ulvo_script_helper.h"
# the same way in the tree and against the SDK), ulvo-host and ulvo-script-rc
# to bin, the MinGW toolchain file to lib/cmake/ulvo, and the example scripts,
# the template to copy among them, to share/ulvo/examples. The static
# libraries, the CMake package and the pkg-config file go to lib, lib/cmake/ulvo
# and lib/pkgconfig for Linux, and to the same under lib/i686-w64-mingw32 for
# Windows: a Linux build and a Windows build install into one prefix side by
# side, and find_package(ulvo) finds the one for the toolchain in use (the
# toolchain file names that folder as its library architecture).
include(CMakePackageConfigHelpers)

if(WIN32)
  set(ULVO_LIB_DIR lib/i686-w64-mingw32)
else()
  set(ULVO_LIB_DIR lib)
endif()
set(ULVO_PACKAGE_DIR ${ULVO_LIB_DIR}/cmake/ulvo)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/ DESTINATION include/ulvo/platform
        FILES_MATCHING PATTERN "*.h" PATTERN "os_common.h" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/framework/ DESTINATION include/ulvo/framework FILES_MATCHING PATTERN "*.h")
install(TARGETS ulvo_platform ulvo EXPORT ulvoTargets ARCHIVE DESTINATION ${ULVO_LIB_DIR})
if(TARGET ulvo-host)
  set_target_properties(ulvo-host PROPERTIES EXPORT_NAME host)
  install(TARGETS ulvo-host EXPORT ulvoTargets RUNTIME DESTINATION bin)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/script-template ${PROJECT_SOURCE_DIR}/examples/monitor-wall
        DESTINATION share/ulvo/examples PATTERN "build*" EXCLUDE)
install(EXPORT ulvoTargets NAMESPACE ulvo:: DESTINATION ${ULVO_PACKAGE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ulvoConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ulvoConfig.cmake INSTALL_DESTINATION ${ULVO_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ulvoConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ulvoConfig.cmake ${PROJECT_BINARY_DIR}/ulvoConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/ulvo_script.cmake ${CMAKE_CURRENT_LIST_DIR}/ulvo_script.rc.in
              ${CMAKE_CURRENT_LIST_DIR}/ulvo_script.def
        DESTINATION ${ULVO_PACKAGE_DIR})
# One place for both builds, so that the command line that names it is the same
# whichever SDK was installed first.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake DESTINATION lib/cmake/ulvo)

# The flags ulvo_add_script gives a script, for builds without CMake.
if(WIN32)
  set(ULVO_PC_SCRIPT_CFLAGS "")
  set(ULVO_PC_SCRIPT_LDFLAGS
      "-shared -static -static-libgcc -static-libstdc++ -Wl,--exclude-all-symbols -Wl,--no-undefined \${libdir}/cmake/ulvo/ulvo_script.def")
else()
  set(ULVO_PC_SCRIPT_CFLAGS "-fPIC -fvisibility=hidden -fvisibility-inlines-hidden")
  set(ULVO_PC_SCRIPT_LDFLAGS "-shared -Wl,--exclude-libs,ALL -Wl,--no-undefined")
endif()
# The prefix as seen from the pkg-config file's folder.
file(RELATIVE_PATH ULVO_PC_PREFIX /prefix/${ULVO_LIB_DIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ULVO_PC_PREFIX "${ULVO_PC_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/ulvo.pc.in ${PROJECT_BINARY_DIR}/ulvo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ulvo.pc DESTINATION ${ULVO_LIB_DIR}/pkgconfig)
# ... and the version resource ulvo_add_script gives a DLL, written from the
# same template.
install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/ulvo-script-rc DESTINATION bin)
