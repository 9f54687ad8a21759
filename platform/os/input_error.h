// Errors in what the host is given: a scenario, a studio, a panel file, a
// library. Each names where it was found, so that the user can go there.
#pragma once

#include <stdexcept>
#include <string>

class InputError : public std::runtime_error {
public:
    // `where` is "file:line", "file" or empty; `what` says what was expected.
    InputError(const std::string& where, const std::string& what)
        : std::runtime_error(where.empty() ? what : where + ": " + what), where_(where), message_(what) {}

    const std::string& where() const { return where_; }
    const std::string& message() const { return message_; }

private:
    std::string where_;
    std::string message_;
};

// A file and a line, as errors print them.
inline std::string fileLine(const std::string& file, int line) { return file + ":" + std::to_string(line); }
