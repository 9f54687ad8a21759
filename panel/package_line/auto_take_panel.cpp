// The camera status and PAL router panels.
#include "panel/kavrin.h"

void Kavrin::onAutoTakeButton(int32_t, ButtonNotice&) {}
void Kavrin::onAutoTakeTimer(int32_t) {}
