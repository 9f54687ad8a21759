// The video and audio X-Y panels.
#include "panel/kavrin.h"

void Kavrin::onXYButton(int32_t, ButtonNotice&) {}
void Kavrin::onXYRevertive(int32_t, RevertiveNotice&) {}
bool Kavrin::onXYDatabase(int32_t, RevertiveNotice&) { return false; }
