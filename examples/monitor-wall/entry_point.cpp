// The script's one export: creates the monitor wall for the host.
#include "framework/ulvo_entry_point.h"
#include "monitor_wall.h"

ULVO_ENTRY_POINT(MonitorWall)
