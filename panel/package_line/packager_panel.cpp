// The package X-Y panel.
#include "panel/kavrin.h"

void Kavrin::onPackagerButton(ButtonNotice&) {}
void Kavrin::onPackagerRevertive(RevertiveNotice&) {}
void Kavrin::rebuildLevelList() {}
