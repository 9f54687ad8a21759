// The environment and configuration the script had in the field, re-created
// for a replay: the recorded files in a temporary tree of the replay's own,
// QV_ROOT naming it and QV_SYSTEM as recorded.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/drive/recording_steps.h"

// Everything is put back when it goes.
class FieldConfiguration {
public:
    // Throws InputError naming the step at fault, or `where` (the first
    // setting, or the recording) when the settings cannot be re-created.
    FieldConfiguration(const std::vector<Variable>& variables, const std::vector<ConfigLine>& lines,
                       bool anyCase, const std::string& where);
    ~FieldConfiguration();
    FieldConfiguration(const FieldConfiguration&) = delete;
    FieldConfiguration& operator=(const FieldConfiguration&) = delete;

private:
    void makeFolder(const std::string& where);
    void writeFiles(const std::string& system, const std::vector<ConfigLine>& lines, bool anyCase);

    std::filesystem::path folder_;
    std::optional<std::string> saved_[2];
};
