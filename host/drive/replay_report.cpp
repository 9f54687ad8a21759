/*
 * Builds the text lines of a failure report: an excerpt of the recording around a line number, and
 * pairs of recorded and actual values whose labels are padded so that the values line up.
 */
#include "host/drive/replay_report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "tap/recording_format.h"

std::vector<std::string> linesAround(const std::string& path, int line) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    const int first = std::max(1, line - 5), last = line + 3;
    std::string row;
    for (int at = 1; at <= last && std::getline(in, row); ++at) {
        if (at < first) continue;
        char number[16];
        std::snprintf(number, sizeof number, "%5d  ", at);
        lines.push_back(std::string(at == line ? "> " : "  ") + number + row);
    }
    return lines;
}

std::vector<std::string> differenceLines(const Difference& difference) {
    // A command that cannot stand on a line is shown as the recording writes it.
    const auto shown = [](const std::optional<std::string>& command) {
        if (!command) return std::string("(no further command)");
        return recording::fitsOnLine(*command) ? *command : recording::quoted(*command);
    };
    return {"recorded: " + shown(difference.recorded), "actual:   " + shown(difference.actual)};
}

std::vector<std::string> replyDifferenceLines(const std::optional<std::string>& recorded,
                                              const std::optional<std::string>& actual) {
    // Replies are quoted even when they would fit on a line, so that a text spelled like noneWord
    // stays distinct from no reply.
    const auto shown = [](const std::optional<std::string>& reply) {
        return reply ? recording::quoted(*reply) : recording::noneWord;
    };
    return {"recorded: " + shown(recorded), "actual:   " + shown(actual)};
}
