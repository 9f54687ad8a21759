// The page's own files: found once at start, and nothing else served from
// its folder or outside it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "host/serve/http_server.h"

// Where the page's files are: where ULVO_WEB says, else in share/ulvo/web
// beside the host's bin folder, installed or in the build tree alike.
std::filesystem::path pageFolder();

// The page's files by the path they are served at ("/" is index.html);
// InputError when the folder has no index.html.
std::map<std::string, std::filesystem::path> pageFiles(const std::filesystem::path& folder);

// A file as an answer, its type by its extension; none when it cannot be read.
std::optional<HttpResponse> fileAnswer(const std::filesystem::path& path);
