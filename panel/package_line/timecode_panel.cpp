// The timecode panel.
#include "panel/kavrin.h"

void Kavrin::onTimecodeButton(ButtonNotice&) {}
void Kavrin::onTimecodeRevertive(RevertiveNotice&) {}
