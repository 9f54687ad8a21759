// Runs the ulvo-host program as a user would, for the tests of its command line.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct CliRun {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// `runner` goes before the program (a `timeout`, say).
inline CliRun ulvoHost(const std::string& arguments, const std::string& input = "",
                       const std::string& runner = "") {
    std::string command = runner + ULVO_HOST_PROGRAM + " " + arguments + " 2>&1";
    if (!input.empty()) command = "printf '" + input + "' | " + command;
    CliRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
