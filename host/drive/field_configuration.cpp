#include "host/drive/field_configuration.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "host/studio/text.h"
#include "platform/os/input_error.h"
#include "platform/ulvo_platform.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

void setVariable(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name, value ? value->c_str() : "");
#else
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
#endif
}

std::optional<std::string> variableNow(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// A recorded name, checked by safeRelative, as a path below `base`.
fs::path below(const fs::path& base, std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return base / fs::path(name);
}

// "System/Torvale.INI": "system/torvale.ini" and "system/Torvale.ini".
std::vector<std::string> frameworkSpellings(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    const auto slash = name.rfind('/');
    const auto stem = slash == std::string::npos ? 0 : slash + 1;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot < stem) dot = name.size();
    return {lowerCase(name),
            lowerCase(name.substr(0, stem)) + name.substr(stem, dot - stem) + lowerCase(name.substr(dot))};
}

// A file's content, and the place of its first line for the errors of writing it.
struct RecordedFile {
    std::string content;
    std::string where;
};

void write(const fs::path& config, const std::map<std::string, RecordedFile>& files) {
    for (const auto& [name, file] : files) {
        const fs::path path = below(config, name);
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        std::ofstream out(path, std::ios::binary);
        out << file.content;
        if (!out) throw InputError(file.where, "cannot re-create the configuration file " + path.string());
    }
}

}  // namespace

FieldConfiguration::FieldConfiguration(const std::vector<Variable>& variables,
                                       const std::vector<ConfigLine>& lines, bool anyCase,
                                       const std::string& where) {
    saved_[0] = variableNow(ulvo_tree::rootVariable);
    saved_[1] = variableNow(ulvo_tree::systemVariable);
    std::optional<std::string> root, system;
    std::string systemWhere = where;
    for (const auto& variable : variables) {
        (variable.name == ulvo_tree::rootVariable ? root : system) = variable.value;
        if (variable.name == ulvo_tree::systemVariable) systemWhere = variable.where;
    }
    if (system && !safeRelative(*system))
        throw InputError(systemWhere, "QV_SYSTEM '" + *system + "' is not a folder name the replay can make");
    if (!lines.empty() && (!root || !system))
        throw InputError(lines.front().where,
                         "configuration files are recorded, but QV_ROOT or QV_SYSTEM is not");
    if (root) {
        makeFolder(where);
        root = folder_.string();
    }
    try {
        if (root && system) writeFiles(*system, lines, anyCase);
    } catch (...) {
        std::error_code error;
        fs::remove_all(folder_, error);
        throw;
    }
    setVariable(ulvo_tree::rootVariable, root);
    setVariable(ulvo_tree::systemVariable, system);
}

FieldConfiguration::~FieldConfiguration() {
    setVariable(ulvo_tree::rootVariable, saved_[0]);
    setVariable(ulvo_tree::systemVariable, saved_[1]);
    std::error_code error;
    if (!folder_.empty()) fs::remove_all(folder_, error);
}

void FieldConfiguration::makeFolder(const std::string& where) {
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    if (error) throw InputError(where, "no temporary folder to re-create the configuration in");
#ifdef _WIN32
    const auto process = _getpid();
#else
    const auto process = getpid();
#endif
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path candidate =
            temporary / ("ulvo-replay-" + std::to_string(process) + "-" + std::to_string(attempt));
        if (fs::create_directory(candidate, error)) {
            folder_ = candidate;
            return;
        }
    }
    throw InputError(where, "cannot make a temporary folder under " + temporary.string());
}

void FieldConfiguration::writeFiles(const std::string& system, const std::vector<ConfigLine>& lines,
                                    bool anyCase) {
    const fs::path config = below(below(folder_, system), ulvo_tree::configFolder);
    std::map<std::string, RecordedFile> files;
    for (const auto& line : lines) {
        RecordedFile& file = files[line.file];
        if (file.where.empty()) file.where = line.where;
        file.content += line.text + "\n";
    }
    // A file keeps the case its system gave its name. Where that system
    // found files in any case, the name need not be the script's spelling
    // (DEV_031.INI opened as dev_031.ini), and the POSIX layer opens a
    // name exactly: so the file is also written under the spellings the
    // framework gives its parts (folders and extension in lower case,
    // and all of it in lower case), unless the recording has a file of
    // that name itself. The copies go first, so that where case does
    // not count the recorded file is the one left.
    std::map<std::string, RecordedFile> copies;
    if (anyCase)
        for (const auto& [name, file] : files)
            for (const auto& spelling : frameworkSpellings(name))
                if (!files.count(spelling)) copies.emplace(spelling, file);
    write(config, copies);
    write(config, files);
}
