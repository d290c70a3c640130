#pragma once
// The stream quality presets as every view names them: the preset's name (the bit-rate
// text of the panels, the settings window's choice) and the rate the box streams it at.
#include <string>

namespace viewer {

// The rate in kbps the box streams preset index at (the first field of the AV attribute
// record it is sent); 0 for any other index.
int QualityPresetKbps(int index);

// The settings window's text of preset index: "D1 (2048 kbps)", "H-D1 (384 kbps)",
// "CIF (200 kbps)"; empty for any other index.
std::string QualityChoiceText(int index);

}  // namespace viewer
