#include "host/drive/child_process.h"

void ChildProcess::onTrace(const TraceEvent& event) {
    if (event.kind != TraceKind::step) return;
    if (event.where.empty()) return mark(event.text);
    // Put together where a step's text is kept from step to step: no allocation a step.
    step_.assign(event.where).append(" (").append(event.text).append(")");
    mark(step_);
}
