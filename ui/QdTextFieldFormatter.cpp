#include "ui/QdTextFieldFormatter.h"

#include <algorithm>
#include <string>

#include "viewer/ViewerRules.h"

namespace ui {

QdTextFieldFormatter::QdTextFieldFormatter(QObject* parent) : QValidator(parent) {}

bool QdTextFieldFormatter::isPartialStringValid(const QString& original, const QString& proposed, int proposedCursor) {
  // The edit replaced some of the original with the text ending at the cursor; what
  // follows the cursor is the original's unchanged tail. It began no later than the
  // text the two share at the front, the cursor, and the start of that tail.
  qsizetype end = std::clamp<qsizetype>(proposedCursor, 0, proposed.size());
  qsizetype tail = proposed.size() - end;
  qsizetype prefix = 0;
  qsizetype common = std::min(original.size(), proposed.size());
  while (prefix < common && original.at(prefix) == proposed.at(prefix)) ++prefix;
  qsizetype start = std::max<qsizetype>(0, std::min({prefix, end, original.size() - tail}));
  std::u16string text(reinterpret_cast<const char16_t*>(proposed.utf16()), static_cast<std::size_t>(proposed.size()));
  return viewer::DigitsOnlyEditValid(text, static_cast<std::size_t>(start), static_cast<std::size_t>(end));
}

QValidator::State QdTextFieldFormatter::validate(QString& input, int& pos) const {
  if (isPartialStringValid(mAccepted, input, pos)) {
    mAccepted = input;
    mLastError.clear();
    return Acceptable;
  }
  mLastError = kNotDigits;
  return Invalid;
}

}  // namespace ui
