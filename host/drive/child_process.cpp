#include "host/drive/child_process.h"

void ChildProcess::onTrace(const TraceEvent& event) {
    if (event.kind == TraceKind::step)
        mark(event.where.empty() ? event.text : event.where + " (" + event.text + ")");
}
