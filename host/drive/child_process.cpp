#include "host/drive/child_process.h"

#include <algorithm>
#include <cstring>

void ChildProcess::onTrace(const TraceEvent& event) {
    if (event.kind != TraceKind::step) return;
    if (event.where.empty()) return mark(event.text);
    // Put together in the room the parent reads, no more than it holds: no text built a step.
    char said[whereSize];
    std::size_t size = 0;
    for (const std::string_view piece : {std::string_view(event.where), std::string_view(" ("),
                                         std::string_view(event.text), std::string_view(")")}) {
        const std::size_t taken = std::min(piece.size(), whereSize - 1 - size);
        std::memcpy(said + size, piece.data(), taken);
        size += taken;
    }
    mark(std::string_view(said, size));
}
