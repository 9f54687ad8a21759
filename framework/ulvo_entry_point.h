// The one export of a panel script, defined in one line:
//
//   #include "framework/ulvo_entry_point.h"
//   ULVO_ENTRY_POINT(MyScript)
//
// MyScript derives from ulvo_script_helper and is constructed from the host's
// callback pointer and the path text, as the host hands them to
// load_ulvo_client_script. A null host is passed on: the script then runs
// without one, and every command it would send is dropped.
//
// The entry point never lets an exception out to the host. It returns null
// when the allocation fails or the constructor throws; the constructor's
// exception is written to the debugger output, and the script's teardown sends
// no "AS" for a script the host never received; it stops the host timers the
// constructor left running, which nothing else would stop.
#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include "framework/ulvo_script_helper.h"

// Writes "load_ulvo_client_script: the script could not be created: <what>"
// to the debugger output; a null `what` stands for an exception that is not a
// std::exception. Never throws.
void ulvo_report_failed_creation(const char* what) noexcept;

// Creates the script object for the host, or null. Never throws.
template <class Script>
ulvo_client_callback* ulvo_create_script(ulvo_client_callback* host, const char* path) noexcept {
    static_assert(std::is_base_of_v<ulvo_script_helper, Script>, "a script derives from ulvo_script_helper");
    try {
        return new (std::nothrow) Script(host, path);
    } catch (const std::exception& failure) {
        ulvo_report_failed_creation(failure.what());
    } catch (...) {
        ulvo_report_failed_creation(nullptr);
    }
    return nullptr;
}

// Defines load_ulvo_client_script, exported under its plain name, creating a
// `Script`.
#define ULVO_ENTRY_POINT(Script)                                                          \
    ULVO_EXPORT ulvo_client_callback* load_ulvo_client_script(ulvo_client_callback* host, \
                                                              const char* path) {         \
        return ulvo_create_script<Script>(host, path);                                    \
    }
