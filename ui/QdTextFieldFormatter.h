#pragma once
// The digits-only formatter of a text field: an edit is accepted when every character
// it types is a decimal digit (deleting is always accepted), otherwise refused with the
// description "不是数字" and the field keeps its text. The length limit is kept but not
// enforced.
#include <QString>
#include <QTimeEdit>
#include <QValidator>
#include <limits>

#include "viewer/ViewerRules.h"

namespace ui {

class QdTextFieldFormatter : public QValidator {
  Q_OBJECT

 public:
  static inline const QString kNotDigits = QString::fromUtf8(viewer::kNotDigitsError);

  explicit QdTextFieldFormatter(QObject* parent = nullptr);

  // original: the text before the edit; proposed: after it, with the cursor at
  // proposedCursor. The characters typed are those between the start of the change and
  // the cursor.
  static bool isPartialStringValid(const QString& original, const QString& proposed, int proposedCursor);

  State validate(QString& input, int& pos) const override;
  const QString& lastError() const { return mLastError; }

  void setMaximumLength(int length) { mMaxLength = length; }
  int maximumLength() const { return mMaxLength; }

 private:
  int mMaxLength = std::numeric_limits<int>::max();
  mutable QString mAccepted;
  mutable QString mLastError;
};

// A time field ("HH:mm") that a typed time replaces: taking the focus selects the hour
// (a click the section clicked), so typing "20:00" gives 20:00 wherever the cursor was;
// a ":" typed after digits that went into the minutes takes them as the hour.
class QdTimeField : public QTimeEdit {
  Q_OBJECT

 public:
  explicit QdTimeField(QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void focusInEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void selectSection(Section section);

  QString mTyped;  // the digits typed into one section since it was selected
  Section mTypedSection = NoSection;
  int mMinuteBefore = 0;  // the minutes when the section was selected
};

}  // namespace ui
