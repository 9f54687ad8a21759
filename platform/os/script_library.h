// A script library loaded into the process, and the entry point found in it:
// what the offline host and the tap do before anything else, as a real host
// does. The caller names the entry point and gives it its type.
#pragma once

#include <string>

class ScriptLibrary {
public:
    // Loads the library at `path` and finds the function `entryName` in it.
    // Throws InputError naming the file and saying which of the two failed and why.
    ScriptLibrary(const std::string& path, const char* entryName);
    ~ScriptLibrary();
    ScriptLibrary(const ScriptLibrary&) = delete;
    ScriptLibrary& operator=(const ScriptLibrary&) = delete;

    const std::string& path() const { return path_; }
    // The entry point, as the function type the caller knows it by.
    template <class Function>
    Function entryPoint() const {
        return reinterpret_cast<Function>(entryPoint_);
    }

private:
    using AnyFunction = void (*)();
    void close();

    std::string path_;
    void* handle_ = nullptr;
    AnyFunction entryPoint_ = nullptr;
};
