// A script library loaded into the host's process, and its entry point.
#pragma once

#include <string>

#include "framework/ulvo_client_callback.h"

class ScriptLibrary {
public:
    // Loads the library at `path` and finds load_ulvo_client_script in it.
    // Throws InputError saying which of the two failed and why.
    explicit ScriptLibrary(const std::string& path);
    ~ScriptLibrary();
    ScriptLibrary(const ScriptLibrary&) = delete;
    ScriptLibrary& operator=(const ScriptLibrary&) = delete;

    const std::string& path() const { return path_; }
    ulvo_load_function entryPoint() const { return entryPoint_; }

private:
    void close();

    std::string path_;
    void* handle_ = nullptr;
    ulvo_load_function entryPoint_ = nullptr;
};
