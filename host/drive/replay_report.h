// A replay's report: what it says where the script did not do what it did
// in the field, with the recording's lines around the place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/drive/replay_host.h"

// The recording's lines around `line`, the line itself marked, read again
// from its file: the replay keeps no more of it than the message at hand.
std::vector<std::string> linesAround(const std::string& path, int line);

// The recorded command and the one sent instead, as the report shows them.
std::vector<std::string> differenceLines(const Difference& difference);

// The recorded reply to the parent and the script's reply, as the report shows them.
std::vector<std::string> replyDifferenceLines(const std::optional<std::string>& recorded,
                                              const std::optional<std::string>& actual);
