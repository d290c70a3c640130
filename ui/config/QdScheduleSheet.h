#pragma once
// The schedule editor's sheet: a window-modal dialog over the configuration window with
// the repetition list, date and time pickers, the duration with its stepper, source,
// channel list or channel field (one visible at a time), quality, disk, the seven day
// boxes and the seven day radios. It shows what the editor (viewer::QdScheduleEdit)
// holds and reports every change to it.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QToolButton>
#include <array>
#include <functional>
#include <string>

#include "viewer/QdScheduleEdit.h"

namespace ui {

class QdScheduleSheet : public QDialog {
  Q_OBJECT

 public:
  using TextOf = std::function<QString(const std::string& key)>;
  QdScheduleSheet(viewer::QdScheduleEdit& editor, TextOf text, QWidget* parent);

  // Shows the sheet for the editor's current task (after edit()).
  void openSheet();
  // Shows what the editor holds.
  void refresh();

  // The box's wall-clock day of a date picker value and back.
  static QDate DateOf(viewer::BoxMinutes day);
  static viewer::BoxMinutes DayOf(const QDate& date);

  QComboBox* mComboRepeat;
  QDateEdit* mDate;
  QTimeEdit* mTime;
  QLineEdit* mTextDuration;
  QToolButton* mStepUp;
  QToolButton* mStepDown;
  QComboBox* mComboSource;
  QComboBox* mComboChannel;
  QLineEdit* mInputChannel;
  QComboBox* mComboQuality;
  QComboBox* mComboDisk;
  std::array<QCheckBox*, 7> mMatrixDaily{};
  std::array<QRadioButton*, 7> mMatrixWeekly{};
  QLabel *mRepeatText, *mDateText, *mTimeText, *mDurationText, *mSourceText, *mChannelText, *mQualityText, *mDiskText,
      *mMinuterText;
  QPushButton* mOkBtn;
  QPushButton* mCancelBtn;

 private:
  void okAction();
  static void fill(QComboBox* box, const std::vector<std::string>& items, int index);

  viewer::QdScheduleEdit& mEditor;
  TextOf mText;
  QButtonGroup* mWeeklyGroup;
  QWidget* mDailyRow;
  QWidget* mWeeklyRow;
};

}  // namespace ui
