// A panel drawn as text, as the operator would see it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Panel;
class SimulatedHost;
class Studio;

// The lines of the picture of `panel` at virtual time `now`: each control in
// the order of its file, with its look (statesheet), whether it is enabled
// or flashing, the texts of displays, and the shown page of each grid with
// its names and the chosen item.
std::vector<std::string> panelPicture(const Panel& panel, const Studio& studio, int64_t now);

// The panels a picture is asked of: those `named`, or, when none are, every
// panel the host shows, in the order of their ids.
std::vector<std::string> picturedPanels(const SimulatedHost& host, const std::vector<std::string>& named);
