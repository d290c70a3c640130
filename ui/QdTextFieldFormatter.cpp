#include "ui/QdTextFieldFormatter.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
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

QdTimeField::QdTimeField(QWidget* parent) : QTimeEdit(parent) {
  setDisplayFormat("HH:mm");
  lineEdit()->installEventFilter(this);
}

void QdTimeField::selectSection(Section section) {
  setSelectedSection(section == NoSection ? HourSection : section);
  mTyped.clear();
  mMinuteBefore = time().minute();
}

bool QdTimeField::eventFilter(QObject* watched, QEvent* event) {
  // The click lands on the field's text: the section under it is selected once the
  // text has placed its cursor.
  if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease) {
    const bool handled = QTimeEdit::eventFilter(watched, event);
    if (!lineEdit()->hasSelectedText() || lineEdit()->selectedText().size() < 2) selectSection(currentSection());
    return handled;
  }
  return QTimeEdit::eventFilter(watched, event);
}

void QdTimeField::focusInEvent(QFocusEvent* e) {
  QTimeEdit::focusInEvent(e);
  if (e->reason() == Qt::MouseFocusReason) return;  // the click chooses
  selectSection(e->reason() == Qt::BacktabFocusReason ? MinuteSection : HourSection);
}

void QdTimeField::keyPressEvent(QKeyEvent* e) {
  const QString t = e->text();
  if (t == ":" && currentSection() == MinuteSection && mTypedSection == MinuteSection && !mTyped.isEmpty()) {
    // "20:" typed into the minutes: the hour was meant, the minutes are still to come.
    const int hour = mTyped.toInt();
    if (hour < 24) {
      setTime(QTime(hour, mMinuteBefore));
      selectSection(MinuteSection);
      e->accept();
      return;
    }
  }
  const Section before = currentSection();
  QTimeEdit::keyPressEvent(e);
  if (t.size() == 1 && t.at(0).isDigit()) {
    if (before != mTypedSection) {
      mTyped.clear();
      mTypedSection = before;
    }
    mTyped += t;
  } else if (!t.isEmpty()) {
    mTyped.clear();
  }
}

}  // namespace ui
