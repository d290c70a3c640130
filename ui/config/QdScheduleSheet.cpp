/*
 * Shows one recording task for editing and passes the user's changes to mEditor, which owns the
 * values. Controls that affect others call the editor and then refresh(), which redraws the whole
 * sheet from mEditor.controls(); the rest just report their value. Several widgets send their
 * change signal even when code sets them, so refresh() blocks those signals while it writes.
 * openSheet() starts a round; okAction() ends it when the editor agrees, and a rejected dialog
 * cancels the edit. Dates travel as minutes since 1970-01-01 and are turned into QDate and back by
 * DateOf() and DayOf().
 */
#include "ui/config/QdScheduleSheet.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>

#include "ui/QdTextFieldFormatter.h"

namespace ui {
namespace {

// Julian day of 1970-01-01, the first day of the box's minute count.
constexpr qint64 kEpochJulianDay = 2440588;

}  // namespace

// Rounds down to the whole day, also before 1970. With 1440 minutes to a day, 1500 gives day 1,
// 1970-01-02, and -1 gives -((1 + 1439) / 1440) = -1, 1969-12-31. Plain division would cut -1 to 0
// and show the wrong day.
QDate QdScheduleSheet::DateOf(viewer::BoxMinutes day) {
  const viewer::BoxMinutes d =
      day >= 0 ? day / viewer::kMinutesPerDay : -((-day + viewer::kMinutesPerDay - 1) / viewer::kMinutesPerDay);
  return QDate::fromJulianDay(kEpochJulianDay + d);
}

// Gives the first minute of the day: 1970-01-02 becomes 1440. DateOf() turns the result back into
// the same date, while a time of day put into DateOf() is lost on the way.
viewer::BoxMinutes QdScheduleSheet::DayOf(const QDate& date) {
  return (date.toJulianDay() - kEpochJulianDay) * viewer::kMinutesPerDay;
}

// text is moved into mText before the body runs, so the body has to use mText; the parameter is
// left empty-handed.
QdScheduleSheet::QdScheduleSheet(viewer::QdScheduleEdit& editor, TextOf text, QWidget* parent)
    : QDialog(parent), mEditor(editor), mText(std::move(text)) {
  setObjectName("QdScheduleEdit");
  // Blocks the parent window while the sheet is up, but not unrelated windows of the program.
  setWindowModality(Qt::WindowModal);
  setWindowTitle(mText("strConfigSch"));
  setAccessibleName(mText("strConfigSch"));

  auto label = [this](const char* key) {
    auto* l = new QLabel(mText(key), this);
    // The string key doubles as the object name, so a label can be found whatever the language.
    l->setObjectName(key);
    l->setAccessibleName(mText(key));
    return l;
  };
  mRepeatText = label("strRecRepeat");
  mDateText = label("strRecDate");
  mTimeText = label("strRecStartTime");
  mDurationText = label("strRecDuration");
  mSourceText = label("strRecSource");
  mChannelText = label("strRecChannel");
  mQualityText = label("strRecMode");
  mDiskText = label("strRecDisk");
  mMinuterText = label("strRecMinutes");

  mComboRepeat = new QComboBox(this);
  mComboRepeat->setAccessibleName(mText("strRecRepeat"));
  mDate = new QDateEdit(this);
  mDate->setDisplayFormat("yyyy/MM/dd");
  mDate->setCalendarPopup(true);
  mDate->setAccessibleName(mText("strRecDate"));
  mTime = new QdTimeField(this);
  mTime->setAccessibleName(mText("strRecStartTime"));
  mTextDuration = new QLineEdit(this);
  mTextDuration->setValidator(new QdTextFieldFormatter(mTextDuration));
  mTextDuration->setMaxLength(5);
  mTextDuration->setAccessibleName(mText("strRecDuration"));
  mStepUp = new QToolButton(this);
  mStepUp->setArrowType(Qt::UpArrow);
  mStepUp->setAccessibleName(mText("strRecDuration") + " +");
  mStepDown = new QToolButton(this);
  mStepDown->setArrowType(Qt::DownArrow);
  mStepDown->setAccessibleName(mText("strRecDuration") + " -");
  mComboSource = new QComboBox(this);
  mComboSource->setAccessibleName(mText("strRecSource"));
  mComboChannel = new QComboBox(this);
  mComboChannel->setAccessibleName(mText("strRecChannel"));
  mInputChannel = new QLineEdit(this);
  mInputChannel->setValidator(new QdTextFieldFormatter(mInputChannel));
  mInputChannel->setMaxLength(5);
  mInputChannel->setAccessibleName(mText("strRecChannel"));
  mComboQuality = new QComboBox(this);
  mComboQuality->setAccessibleName(mText("strRecMode"));
  mComboDisk = new QComboBox(this);
  mComboDisk->setAccessibleName(mText("strRecDisk"));

  mDailyRow = new QWidget(this);
  mWeeklyRow = new QWidget(this);
  auto* dailyLayout = new QHBoxLayout(mDailyRow);
  auto* weeklyLayout = new QHBoxLayout(mWeeklyRow);
  dailyLayout->setContentsMargins(0, 0, 0, 0);
  weeklyLayout->setContentsMargins(0, 0, 0, 0);
  mWeeklyGroup = new QButtonGroup(this);
  // The day number d ties everything together: the text key strDate0 to strDate6, the place in
  // both arrays, the radio's group id and the number the editor gets.
  for (int d = 0; d < 7; ++d) {
    const std::string key = "strDate" + std::to_string(d);
    mMatrixDaily[d] = new QCheckBox(mText(key), mDailyRow);
    mMatrixDaily[d]->setAccessibleName(mText("strRecDaily") + " " + mText(key));
    dailyLayout->addWidget(mMatrixDaily[d]);
    mMatrixWeekly[d] = new QRadioButton(mText(key), mWeeklyRow);
    mMatrixWeekly[d]->setAccessibleName(mText("strRecWeekly") + " " + mText(key));
    mWeeklyGroup->addButton(mMatrixWeekly[d], d);
    weeklyLayout->addWidget(mMatrixWeekly[d]);
    // d is captured by value because the loop variable is gone when the click comes. clicked is
    // not sent by setChecked(), so refresh() can set the day boxes without blocking them.
    connect(mMatrixDaily[d], &QCheckBox::clicked, this, [this, d](bool checked) {
      mEditor.dailyAction(d, checked);
      refresh();
    });
  }
  connect(mWeeklyGroup, &QButtonGroup::idClicked, this, [this](int d) {
    mEditor.weeklyAction(d);
    refresh();
  });

  mOkBtn = new QPushButton(mText("strButtonOk"), this);
  mOkBtn->setAccessibleName(mText("strButtonOk"));
  mOkBtn->setDefault(true);
  mCancelBtn = new QPushButton(mText("strButtonCancel"), this);
  mCancelBtn->setAccessibleName(mText("strButtonCancel"));

  auto* grid = new QGridLayout(this);
  // row moves on with the last widget of each line, so widgets added before that share the line.
  int row = 0;
  grid->addWidget(mRepeatText, row, 0);
  grid->addWidget(mComboRepeat, row++, 1, 1, 3);
  grid->addWidget(mDateText, row, 0);
  // The date, the day boxes and the day radios lie in the same cells; refresh() shows the ones the
  // editor's visibility flags call for.
  grid->addWidget(mDate, row, 1, 1, 3);
  grid->addWidget(mDailyRow, row, 1, 1, 3);
  grid->addWidget(mWeeklyRow, row++, 1, 1, 3);
  grid->addWidget(mTimeText, row, 0);
  grid->addWidget(mTime, row++, 1, 1, 3);
  grid->addWidget(mDurationText, row, 0);
  grid->addWidget(mTextDuration, row, 1);
  auto* stepper = new QVBoxLayout;
  stepper->setSpacing(0);
  stepper->addWidget(mStepUp);
  stepper->addWidget(mStepDown);
  grid->addLayout(stepper, row, 2);
  grid->addWidget(mMinuterText, row++, 3);
  grid->addWidget(mSourceText, row, 0);
  grid->addWidget(mComboSource, row++, 1, 1, 3);
  grid->addWidget(mChannelText, row, 0);
  // The channel list and the channel field also share their cells, and refresh() shows one and
  // hides the other.
  grid->addWidget(mComboChannel, row, 1, 1, 3);
  grid->addWidget(mInputChannel, row++, 1, 1, 3);
  grid->addWidget(mQualityText, row, 0);
  grid->addWidget(mComboQuality, row++, 1, 1, 3);
  grid->addWidget(mDiskText, row, 0);
  grid->addWidget(mComboDisk, row++, 1, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(mCancelBtn);
  buttons->addWidget(mOkBtn);
  grid->addLayout(buttons, row, 0, 1, 4);

  // The repetition decides which date controls are visible, so the sheet is redrawn after the
  // editor has taken the choice. The source needs the same, as the channel controls are read anew.
  connect(mComboRepeat, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    mEditor.setRepeatIndex(i);
    refresh();
  });
  connect(mComboSource, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    mEditor.comBoxSourceChange(i);
    refresh();
  });
  // Channel, quality and disk are passed on without a redraw.
  connect(mComboChannel, qOverload<int>(&QComboBox::activated), this, [this](int i) { mEditor.setChannelIndex(i); });
  connect(mComboQuality, qOverload<int>(&QComboBox::activated), this, [this](int i) { mEditor.setQualityIndex(i); });
  connect(mComboDisk, qOverload<int>(&QComboBox::activated), this, [this](int i) { mEditor.setDiskIndex(i); });
  connect(mDate, &QDateEdit::dateChanged, this, [this](const QDate& d) { mEditor.setDate(DayOf(d)); });
  // The time goes over as minutes since midnight: 20:30 becomes 20 * 60 + 30 = 1230.
  connect(mTime, &QTimeEdit::timeChanged, this,
          [this](const QTime& t) { mEditor.setTime(t.hour() * 60 + t.minute()); });
  // Unlike textEdited, textChanged is also sent for setText(), so refresh() has to block this
  // field and the channel field.
  connect(mTextDuration, &QLineEdit::textChanged, this,
          [this](const QString& t) { mEditor.setDurationText(t.toStdString()); });
  connect(mInputChannel, &QLineEdit::textChanged, this,
          [this](const QString& t) { mEditor.setChannelField(t.toStdString()); });
  // The step starts from the editor's last duration value and not from the field's text; refresh()
  // then shows what the editor made of it.
  connect(mStepUp, &QToolButton::clicked, this, [this] {
    mEditor.doDuration(mEditor.mLastDurationValue() + 1);
    refresh();
  });
  connect(mStepDown, &QToolButton::clicked, this, [this] {
    mEditor.doDuration(mEditor.mLastDurationValue() - 1);
    refresh();
  });
  connect(mOkBtn, &QPushButton::clicked, this, &QdScheduleSheet::okAction);
  connect(mCancelBtn, &QPushButton::clicked, this, [this] {
    mEditor.cancel();
    reject();
  });
  // Esc and the title bar's close reach the editor through this signal. reject() sends it as well,
  // so after the Cancel button mEditor.cancel() is called a second time and has to accept that.
  connect(this, &QDialog::rejected, this, [this] { mEditor.cancel(); });
}

// Makes the box hold the given items and selects index. The list is rebuilt only when its texts
// differ, so an unchanged box is not emptied and refilled on each refresh.
void QdScheduleSheet::fill(QComboBox* box, const std::vector<std::string>& items, int index) {
  QStringList list;
  for (const auto& i : items) list << QString::fromStdString(i);
  QStringList now;
  for (int i = 0; i < box->count(); ++i) now << box->itemText(i);
  if (now != list) {
    box->clear();
    box->addItems(list);
  }
  // An index outside the list selects nothing: with three items, 2 picks the last one and 3 turns
  // into -1, an empty box.
  box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

void QdScheduleSheet::refresh() {
  // c refers to the editor's own data, so a signal getting through during the writes below could
  // change it halfway.
  const auto& c = mEditor.controls();
  // What the editor holds is shown without being reported back to it.
  const QSignalBlocker b1(mComboRepeat), b2(mDate), b3(mTime), b4(mComboSource), b5(mComboChannel), b6(mComboQuality),
      b7(mComboDisk), b8(mTextDuration), b9(mInputChannel);
  std::vector<std::string> repeats;
  // The editor supplies string keys for the repetitions; they are translated here, while the other
  // lists are shown as given.
  for (const auto& k : c.repeatKeys) repeats.push_back(mText(k).toStdString());
  fill(mComboRepeat, repeats, c.repeatIndex);
  mDate->setDate(DateOf(c.date));
  // The reverse of the timeChanged handler: 1230 gives 1230 / 60 = 20 and 1230 % 60 = 30, so
  // 20:30.
  mTime->setTime(QTime(c.time / 60, c.time % 60));
  // The text is set only when it differs, because setText() would throw the cursor to the end
  // while the user types.
  if (mTextDuration->text().toStdString() != c.durationText)
    mTextDuration->setText(QString::fromStdString(c.durationText));
  fill(mComboSource, c.sourceItems, c.sourceIndex);
  fill(mComboChannel, c.channelItems, c.channelIndex);
  if (mInputChannel->text().toStdString() != c.channelField)
    mInputChannel->setText(QString::fromStdString(c.channelField));
  mComboChannel->setVisible(c.channelListVisible);
  mInputChannel->setVisible(!c.channelListVisible);
  mInputChannel->setReadOnly(c.channelListVisible);
  fill(mComboQuality, c.qualityItems, c.qualityIndex);
  fill(mComboDisk, c.diskItems, c.diskIndex);
  for (int d = 0; d < 7; ++d) {
    mMatrixDaily[d]->setChecked(c.daily[d]);
    // Checking the radio of weeklyIndex makes the exclusive group release the one chosen before.
    mMatrixWeekly[d]->setChecked(c.weeklyIndex == d);
  }
  mDate->setVisible(c.dateVisible);
  mDateText->setVisible(true);
  mDailyRow->setVisible(c.dailyVisible);
  mWeeklyRow->setVisible(c.weeklyVisible);
}

// The refresh comes first so that the sheet does not appear with the previous task's values.
// open() returns at once, so the outcome arrives later through okAction() or the rejected signal.
void QdScheduleSheet::openSheet() {
  refresh();
  open();
}

// When done() answers false the sheet stays open with the entries in place. accept() does not send
// rejected, so a finished edit is not cancelled afterwards.
void QdScheduleSheet::okAction() {
  if (mEditor.done()) accept();
}

}  // namespace ui
