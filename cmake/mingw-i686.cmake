# Cross build for 32-bit Windows with Debian's MinGW-w64 compiler
# (package g++-mingw-w64-i686): the facility's host is a 32-bit program, so
# kavrin.dll must be one too.
#
# The posix thread model is chosen explicitly, whatever the system's default:
# GoogleTest needs std::mutex, which GCC 12 has only there. The C and C++
# runtime support, winpthread included, is linked statically, so that the
# DLL's import table names only Windows' own DLLs and a facility installs one
# file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(ULVO_MINGW_TRIPLE i686-w64-mingw32)
# The compilers first: without them nothing else can be said.
find_program(CMAKE_C_COMPILER NAMES ${ULVO_MINGW_TRIPLE}-gcc-posix ${ULVO_MINGW_TRIPLE}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${ULVO_MINGW_TRIPLE}-g++-posix ${ULVO_MINGW_TRIPLE}-g++)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "no 32-bit MinGW-w64 compiler (${ULVO_MINGW_TRIPLE}-g++-posix): "
                      "install Debian's package g++-mingw-w64-i686 (./run.sh setup does, as root)")
endif()
find_program(CMAKE_RC_COMPILER NAMES ${ULVO_MINGW_TRIPLE}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${ULVO_MINGW_TRIPLE}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${ULVO_MINGW_TRIPLE}-ranlib REQUIRED)
find_program(ULVO_MINGW_OBJDUMP NAMES ${ULVO_MINGW_TRIPLE}-objdump)

# find_package and find_library look in lib/${ULVO_MINGW_TRIPLE} of a prefix
# first: where a Windows build of the ulvo SDK puts its libraries and package,
# beside a Linux build's in lib.
set(CMAKE_LIBRARY_ARCHITECTURE ${ULVO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${ULVO_MINGW_TRIPLE})
# Installed with the ulvo SDK, this file lies in <prefix>/lib/cmake/ulvo, and
# find_package(ulvo) finds the Windows build of that SDK; without one it
# fails here, saying what is missing, rather than on the Linux build's package.
get_filename_component(ULVO_SDK_PREFIX ${CMAKE_CURRENT_LIST_DIR}/../../.. ABSOLUTE)
if(CMAKE_CURRENT_LIST_DIR MATCHES "/lib/cmake/ulvo$" AND EXISTS ${ULVO_SDK_PREFIX}/include/ulvo)
  if(NOT EXISTS ${ULVO_SDK_PREFIX}/lib/${ULVO_MINGW_TRIPLE}/cmake/ulvo/ulvoConfig.cmake)
    message(FATAL_ERROR "the ulvo SDK in ${ULVO_SDK_PREFIX} has no Windows build "
                        "(lib/${ULVO_MINGW_TRIPLE}/cmake/ulvo): install one into the same prefix, "
                        "`./run.sh sdk ${ULVO_SDK_PREFIX}` in a checkout with the MinGW-w64 and Wine "
                        "packages installed (./run.sh setup installs them, as root)")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH ${ULVO_SDK_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ULVO_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ULVO_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${ULVO_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${ULVO_MINGW_STATIC_RUNTIME}")
# The static runtime brings its own debug sections; a release DLL goes without.
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")

# Test programs run under Wine when cross-built.
find_program(ULVO_WINE NAMES wine)
if(ULVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ULVO_WINE})
endif()
