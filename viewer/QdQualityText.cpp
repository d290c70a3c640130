/*
 * The label is built from the rate lookup, so one table decides both the number shown and which
 * indexes get no text.
 */
#include "viewer/QdQualityText.h"

#include "viewer/ViewerRules.h"

namespace viewer {

int QualityPresetKbps(int index) {
  static constexpr int kRates[] = {2048, 384, 200};
  return index >= 0 && index < 3 ? kRates[index] : 0;
}

std::string QualityChoiceText(int index) {
  const int kbps = QualityPresetKbps(index);
  if (kbps == 0) return {};
  return std::string(QualityName(index)) + " (" + std::to_string(kbps) + " kbps)";
}

}  // namespace viewer
