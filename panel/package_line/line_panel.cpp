// The CAR-to-CTA line panel.
#include "panel/kavrin.h"

void Kavrin::onLineButton(ButtonNotice&) {}
void Kavrin::onLineRevertive(RevertiveNotice&) {}
void Kavrin::onLineDatabase(RevertiveNotice&) {}
