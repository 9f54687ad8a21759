#include "host/drive/child_process.h"

#include <algorithm>
#include <cstring>

void ChildProcess::onTrace(const TraceEvent& event) {
    if (event.kind != TraceKind::step) return;
    if (event.where.empty()) return mark(event.text);
    // Put together in the room the parent reads, no more than it holds: no text built a step.
    char said[whereSize];
    constexpr std::size_t room = whereSize - 1;
    std::size_t size = std::min(event.where.size(), room);
    std::memcpy(said, event.where.data(), size);
    for (const char c : {' ', '('})
        if (size < room) said[size++] = c;
    const std::size_t taken = std::min(event.text.size(), room - size);
    std::memcpy(said + size, event.text.data(), taken);
    size += taken;
    if (size < room) said[size++] = ')';
    mark(std::string_view(said, size));
}
