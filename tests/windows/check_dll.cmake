# Checks the built kavrin.dll as a facility would receive it:
#   cmake -DDLL=<kavrin.dll> -DOBJDUMP=<i686-w64-mingw32-objdump> -DVERSION=<x.y.z> -P check_dll.cmake
# (VERSION empty: a DLL linked without a version resource, as a build without CMake makes it)
# - a PE32 DLL for i386;
# - exactly one export, load_ulvo_client_script, under its plain name;
# - imports from Windows' own DLLs only (no MinGW runtime DLL to install beside it);
# - the version resource carries the build's version;
# - the framework's identification text survived linking (not checked with
#   -DSIGNATURE=OFF, for a library that does not carry the framework).

cmake_minimum_required(VERSION 3.25)

# DLLs that every 32-bit Windows has; anything else would have to be shipped.
set(windows_dlls kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll)

set(failures "")

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

if(NOT dump MATCHES "file format pei-i386")
  list(APPEND failures "not a PE image for i386")
endif()
if(NOT dump MATCHES "Magic[ \t]+010b[ \t]+\\(PE32\\)")
  list(APPEND failures "not PE32")
endif()
if(NOT dump MATCHES "Characteristics[^\n]*\n([ \t]+[a-z0-9 ]+\n)*[ \t]+DLL\n")
  list(APPEND failures "not marked as a DLL")
endif()

# The name table of the exports: "[   0] name" lines after "[Ordinal/Name Pointer] Table".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" names_at)
if(names_at LESS 0)
  list(APPEND failures "no export name table")
else()
  string(SUBSTRING "${dump}" ${names_at} -1 export_part)
  string(REGEX MATCHALL "\n[ \t]+\\[ *[0-9]+\\] [^\n]+" export_lines "${export_part}")
  set(exports "")
  foreach(line IN LISTS export_lines)
    string(REGEX REPLACE "^\n[ \t]+\\[ *[0-9]+\\] " "" name "${line}")
    list(APPEND exports "${name}")
  endforeach()
  if(NOT exports STREQUAL "load_ulvo_client_script")
    list(APPEND failures "exports are [${exports}], expected only load_ulvo_client_script")
  endif()
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
if(NOT import_lines)
  list(APPEND failures "no imports found")
endif()
set(imports "")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "^DLL Name: " "" imported "${line}")
  list(APPEND imports "${imported}")
  string(TOLOWER "${imported}" imported_lower)
  if(NOT imported_lower IN_LIST windows_dlls)
    list(APPEND failures "imports ${imported}, which is not one of Windows' own DLLs")
  endif()
endforeach()

# Resource strings are UTF-16: "FileVersion" then, aligned, the version text.
function(utf16_hex text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()
file(READ ${DLL} image HEX)
if(VERSION)
  foreach(field FileVersion ProductVersion)
    utf16_hex("${field}" field_hex)
    utf16_hex("${VERSION}" version_hex)
    if(NOT image MATCHES "${field_hex}0000(0000)?${version_hex}0000")
      list(APPEND failures "version resource has no ${field} ${VERSION}")
    endif()
  endforeach()
endif()

file(STRINGS ${DLL} signature REGEX "^ULVO_SIG,name=ulvo_script_helper,type=LIB,version=4\\.8\\.6\\.0,date=[^,]+,author=.+")
if(NOT signature AND NOT (DEFINED SIGNATURE AND NOT SIGNATURE))
  list(APPEND failures "the identification text ULVO_SIG is missing")
endif()

if(failures)
  foreach(failure IN LISTS failures)
    message("FAIL - ${failure}")
  endforeach()
  message(FATAL_ERROR "${DLL} does not meet the binary contract")
endif()
message("ok - ${DLL}: PE32 i386 DLL, one export load_ulvo_client_script, imports [${imports}], version ${VERSION}")
