// ulvo_config: named configuration entries in the system's config folder.

#include "platform/ulvo_platform.h"

ulvo_config::ulvo_config() = default;

ulvo_config::ulvo_config(const char* entryName) : name_(entryName) {}

ulvo_config::ulvo_config(const ulvo_config& other) = default;

ulvo_config::~ulvo_config() = default;

ulvo_config& ulvo_config::operator=(const ulvo_config& other) = default;

ulvo_string ulvo_config::attr(const char* name) const {
    // "file.id" is section [id] of the entry file <file>.ini.
    ulvo_string file;
    ulvo_string id;
    if (name_.split('.', file, id) != 2 || file.isEmpty() || id.isEmpty() || !name) return {};
    return ulvo_tree::readValue(ulvo_tree::entryFilePath(file), id, name);
}
