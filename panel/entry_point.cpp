// The script's one export: creates the panel object for the host.
#include "framework/ulvo_entry_point.h"
#include "panel/kavrin.h"

ULVO_ENTRY_POINT(Kavrin)
