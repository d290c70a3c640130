/*
 * Builds the settings window and keeps it in step with mPage, which holds the state and makes the
 * decisions. A user action goes from a widget's signal to a call on mPage; the way back is
 * refresh() for the General tab and reloadTable() for the schedule table. The settings handlers
 * use signals that a click, pick or keystroke causes, so showing a state does not report it back
 * as input. OK, Cancel and Esc meet in setCloseWindow(), while the title bar's close goes through
 * closeEvent(). The column widths are kept in a file of their own, apart from the page.
 */
#include "ui/config/QdConfigWindow.h"

#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "ui/QdTextFieldFormatter.h"
#include "viewer/QdLanguage.h"
#include "viewer/QdQualityText.h"

namespace ui {
namespace {

// One table column: key is what a row's column() is asked for, and width is the starting width in
// pixels.
struct Column {
  const char* key;
  const char* header;  // its string key
  int width;
};
// The order here is the order on screen, and the array's size sets the column count, so a new
// column needs an entry here and a row that answers its key.
constexpr Column kColumns[] = {
    {"1", "strRecNo", 50},     {"2", "strRecTitle0", 100}, {"3", "strRecTitle1", 50}, {"4", "strRecTitle2", 50},
    {"5", "strRecTitle3", 50}, {"6", "strRecTitle4", 50},  {"7", "strRecTitle5", 50},
};
constexpr int kMinimumColumnWidth = 50;

// The fast zap radios in the order of their stored numbers (auto 0, on 1, off 2).
constexpr const char* kFastZapKeys[] = {"strFastZapAuto", "strFastZapOn", "strFastZapOff"};

// The repetition column holds the row's word for it; the table shows its text.
constexpr std::pair<const char*, const char*> kRepeatKeys[] = {
    {"once", "strRecOnce"}, {"daily", "strRecDaily"}, {"weekly", "strRecWeekly"}};

}  // namespace

// mAlerts is declared before mPage in the class and so exists when mPage takes it; swapping the
// two members would hand the page an object not yet built.
QdConfigWindow::QdConfigWindow(viewer::RecordSessionPort& session, viewer::ConfigStorePort& store, QString layoutFile,
                               QWidget* parent)
    : QWidget(parent, Qt::Window),
      mStore(store),
      mAlerts([this]() -> QWidget* {
        // The parent is chosen when an alert comes up. While the window-modal sheet is visible it
        // blocks this window, so the alert has to belong to the sheet.
        if (mScheduleSheet && mScheduleSheet->isVisible()) return mScheduleSheet;
        return this;
      }),
      mPage({session, store, mAlerts, {}}),
      mLayoutFile(std::move(layoutFile)) {
  setObjectName("QdConfigPage");
  setWindowTitle(text("strConfig0"));
  setAccessibleName(text("strConfig0"));
  resize(520, 360);

  mTabView = new QTabWidget(this);
  mTabView->setAccessibleName(text("strConfig0"));
  auto* general = new QWidget;
  auto* schedule = new QWidget;
  general->setAccessibleName(text("strConfig1"));
  schedule->setAccessibleName(text("strConfigSch"));
  mTabView->addTab(general, text("strConfig1"));
  mTabView->addTab(schedule, text("strConfigSch"));

  // General: the quality and the direct connection.
  mResolutionLabel = new QLabel(text("strRecTitle4"), general);
  mResolutionLabel->setAccessibleName(text("strRecTitle4"));
  mRadioGroup = new QButtonGroup(this);
  auto* radios = new QHBoxLayout;
  for (int i = 0; i < 3; ++i) {
    // Named as the panels name the quality, with the rate the box streams it at.
    const QString choice = QString::fromStdString(viewer::QualityChoiceText(i));
    ResolutionRadios[i] = new QRadioButton(choice, general);
    ResolutionRadios[i]->setAccessibleName(text("strRecTitle4") + " " + choice);
    // The explicit id makes idClicked deliver 0, 1 or 2, the same number refresh() uses as the
    // array index. Without it Qt would hand out negative ids.
    mRadioGroup->addButton(ResolutionRadios[i], i);
    radios->addWidget(ResolutionRadios[i]);
  }
  mCheckBtn = new QCheckBox(text("strDirectText2"), general);
  mCheckBtn->setAccessibleName(text("strDirectText2"));
  mDirectConnectLabel = new QLabel(text("strDirectText3"), general);
  mDirectConnectLabel->setAccessibleName(text("strDirectText3"));
  mIpTextField = new QLineEdit(general);
  mIpTextField->setAccessibleName(text("strAccAddress"));
  mPortField = new QLineEdit(general);
  mPortField->setAccessibleName(text("strAccPort"));
  mPortField->setValidator(new QdTextFieldFormatter(mPortField));
  // Five digits are enough for the highest port, 65535.
  mPortField->setMaxLength(5);
  // Reconnecting by itself and fast zap.
  mReconnectBtn = new QCheckBox(text("strReconnectSelf"), general);
  mReconnectBtn->setAccessibleName(text("strReconnectSelf"));
  mFastZapLabel = new QLabel(text("strFastZap"), general);
  mFastZapLabel->setAccessibleName(text("strFastZap"));
  mFastZapGroup = new QButtonGroup(this);
  auto* fastZap = new QHBoxLayout;
  for (int i = 0; i < 3; ++i) {
    FastZapRadios[i] = new QRadioButton(text(kFastZapKeys[i]), general);
    FastZapRadios[i]->setAccessibleName(text("strFastZap") + " " + text(kFastZapKeys[i]));
    // The id is the position in kFastZapKeys, so a click on the second radio reports 1, "on".
    // Reordering the keys would change the meaning of stored choices.
    mFastZapGroup->addButton(FastZapRadios[i], i);
    fastZap->addWidget(FastZapRadios[i]);
  }
  // The interface language: the system's or one of the five, for the next start.
  mLanguageLabel = new QLabel(text("strLanguage"), general);
  mLanguageLabel->setAccessibleName(text("strLanguage"));
  mLanguageBox = new QComboBox(general);
  mLanguageBox->setAccessibleName(text("strLanguage"));
  mLanguageBox->addItem(text("strLanguageSystem"));
  // Row 0 is taken by the system entry, so the language at index i sits in row i + 1. The row
  // number itself is the pick given to the page.
  for (const char* name : viewer::kLanguageNames) mLanguageBox->addItem(QString::fromUtf8(name));
  mLanguageLabel->setBuddy(mLanguageBox);
  mLanguageNote = new QLabel(text("strLanguageNextStart"), general);
  mLanguageNote->setAccessibleName(text("strLanguageNextStart"));
  auto* g = new QGridLayout(general);
  g->addWidget(mResolutionLabel, 0, 0);
  g->addLayout(radios, 0, 1, 1, 2);
  g->addWidget(mCheckBtn, 1, 0, 1, 3);
  g->addWidget(mDirectConnectLabel, 2, 0);
  g->addWidget(mIpTextField, 2, 1);
  g->addWidget(mPortField, 2, 2);
  g->addWidget(mReconnectBtn, 3, 0, 1, 3);
  g->addWidget(mFastZapLabel, 4, 0);
  g->addLayout(fastZap, 4, 1, 1, 2);
  g->addWidget(mLanguageLabel, 5, 0);
  g->addWidget(mLanguageBox, 5, 1);
  g->addWidget(mLanguageNote, 6, 1, 1, 2);
  // The empty row 7 takes the spare height, which keeps rows 0 to 6 together at the top.
  g->setRowStretch(7, 1);

  // Schedule: the table and its buttons.
  tableView = new QTableWidget(0, static_cast<int>(std::size(kColumns)), schedule);
  tableView->setAccessibleName(text("strConfigSch"));
  QStringList headers;
  for (const Column& c : kColumns) headers << text(c.header);
  tableView->setHorizontalHeaderLabels(headers);
  tableView->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  tableView->horizontalHeader()->setMinimumSectionSize(kMinimumColumnWidth);
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) tableView->setColumnWidth(i, kColumns[i].width);
  tableView->verticalHeader()->setVisible(false);
  tableView->horizontalHeader()->setAccessibleName(text("strConfigSch") + " " + text("strRecNo"));
  tableView->verticalHeader()->setAccessibleName(text("strConfigSch") + " " + text("strRecNo"));
  tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView->setSelectionMode(QAbstractItemView::SingleSelection);
  tableView->setAlternatingRowColors(true);
  tableView->setShowGrid(true);
  tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mAddBtn = new QPushButton(text("strRecAddBTN"), schedule);
  mAddBtn->setAccessibleName(text("strRecAddBTN"));
  mRemoveBtn = new QPushButton(text("strRecRemoveBTN"), schedule);
  mRemoveBtn->setAccessibleName(text("strRecRemoveBTN"));
  auto* s = new QVBoxLayout(schedule);
  s->addWidget(tableView);
  auto* sb = new QHBoxLayout;
  sb->addWidget(mAddBtn);
  sb->addWidget(mRemoveBtn);
  sb->addStretch();
  s->addLayout(sb);
  // The kept layout replaces the default widths set above. With no file, or one that can't be
  // opened, those defaults stay.
  if (!mLayoutFile.isEmpty()) {
    QFile f(mLayoutFile);
    if (f.open(QIODevice::ReadOnly)) tableView->horizontalHeader()->restoreState(f.read(4096));
  }
  // This comes after the restore, because a kept width may be too narrow for the header texts of
  // the present language.
  fitHeaders();
  // Connected after the restore and the first fit, so that neither writes the file while the
  // window is being built. From here on a width change saves the layout, whether the user drags or
  // fitHeaders() widens.
  connect(tableView->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { saveLayout(); });

  mOkBtn = new QPushButton(text("strButtonOk"), this);
  mOkBtn->setAccessibleName(text("strButtonOk"));
  mOkBtn->setDefault(true);
  mCancelBtn = new QPushButton(text("strButtonCancel"), this);
  mCancelBtn->setAccessibleName(text("strButtonCancel"));
  auto* top = new QVBoxLayout(this);
  top->addWidget(mTabView);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(mCancelBtn);
  buttons->addWidget(mOkBtn);
  top->addLayout(buttons);

  // idClicked and clicked come from the user's clicks and not from setChecked(), which is what
  // lets refresh() set these buttons freely.
  connect(mRadioGroup, &QButtonGroup::idClicked, this, [this](int id) { mPage.setReolution(id); });
  connect(mReconnectBtn, &QCheckBox::clicked, this, [this](bool checked) { mPage.setReconnectChecked(checked); });
  connect(mFastZapGroup, &QButtonGroup::idClicked, this, [this](int id) { mPage.setFastZapChoice(id); });
  // activated is sent for a user's pick, not for the setCurrentIndex() in refresh().
  connect(mLanguageBox, &QComboBox::activated, this, [this](int row) { mPage.setLanguagePick(row); });
  // The page decides what the click leads to, and refresh() then shows the resulting check mark
  // and whether the address fields are enabled.
  connect(mCheckBtn, &QCheckBox::clicked, this, [this](bool checked) {
    mPage.CheckAction(checked);
    refresh();
  });
  // textEdited reports typing but not setText(), so each keystroke reaches the page while text
  // written by refresh() does not.
  connect(mIpTextField, &QLineEdit::textEdited, this, [this](const QString& t) { mPage.setIpText(t.toStdString()); });
  connect(mPortField, &QLineEdit::textEdited, this, [this](const QString& t) { mPage.setPortText(t.toStdString()); });
  // editingFinished also fires when the field merely loses focus. The modified flag, set by
  // typing, limits the page's end-of-editing step to real edits, and clearing it keeps the next
  // focus loss quiet.
  connect(mIpTextField, &QLineEdit::editingFinished, this, [this] {
    if (mIpTextField->isModified()) mPage.ipDidEndEditing();
    mIpTextField->setModified(false);
  });
  connect(mPortField, &QLineEdit::editingFinished, this, [this] {
    if (mPortField->isModified()) mPage.portDidEndEditing();
    mPortField->setModified(false);
  });
  connect(mTabView, &QTabWidget::currentChanged, this, [this](int i) { mPage.setTab(i); });
  connect(mAddBtn, &QPushButton::clicked, this, [this] { mPage.Add(); });
  // The page gets the selected row's number, or nullopt when nothing is selected, and decides what
  // to do in either case.
  connect(mRemoveBtn, &QPushButton::clicked, this, [this] {
    const auto rows = tableView->selectionModel()->selectedRows();
    mPage.Remove(rows.isEmpty() ? std::nullopt : std::optional<int>(rows.first().row()));
  });
  connect(tableView, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { mPage.DoubleSelected(row); });
  connect(mOkBtn, &QPushButton::clicked, this, [this] { setCloseWindow(true); });
  connect(mCancelBtn, &QPushButton::clicked, this, [this] { setCloseWindow(false); });

  // The sheet is built the first time an editor opens and then reused, so it stays bound to the
  // editor it was given then. As a child of this window it is deleted along with it.
  mPage.onEditorOpened = [this](viewer::QdScheduleEdit& editor) {
    if (!mScheduleSheet) {
      mScheduleSheet = new QdScheduleSheet(
          editor, [this](const std::string& key) { return text(key); }, this);
      // A table change after the sheet closes comes from the box (0x2062), not from here.
    }
    mScheduleSheet->openSheet();
  };
  mTabView->setCurrentIndex(0);
  refresh();
}

QdConfigWindow::~QdConfigWindow() = default;

// A key without a string comes back as the key itself, so a missing text shows up as, say,
// "strFastZap" instead of an empty label.
QString QdConfigWindow::text(const std::string& key) {
  return QString::fromStdString(mStore.getLanguageString(key).value_or(key));
}

// Copies the page's state into the General tab and the enabled flags of the schedule buttons. It
// reads nothing back from the widgets, so whatever the page has not been told yet is overwritten.
void QdConfigWindow::refresh() {
  const auto& s = mPage.state();
  const QSignalBlocker b1(mCheckBtn), b2(mRadioGroup), b3(mReconnectBtn), b4(mFastZapGroup), b5(mLanguageBox);
  if (s.resolutionRadio >= 0 && s.resolutionRadio < 3) {
    ResolutionRadios[s.resolutionRadio]->setChecked(true);
  } else {
    // No preset matches: no radio shows as chosen.
    mRadioGroup->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for this
    // loop and restored right after it.
    for (auto* r : ResolutionRadios) r->setChecked(false);
    mRadioGroup->setExclusive(true);
  }
  mCheckBtn->setChecked(s.directChecked);
  mCheckBtn->setEnabled(s.checkEnabled);
  mIpTextField->setEnabled(s.addressEnabled);
  mPortField->setEnabled(s.addressEnabled);
  // setText() moves the cursor to the end and clears the undo history, so a field that already
  // shows the right text is left untouched.
  if (mIpTextField->text().toStdString() != s.ipText) mIpTextField->setText(QString::fromStdString(s.ipText));
  if (mPortField->text().toStdString() != s.portText) mPortField->setText(QString::fromStdString(s.portText));
  mAddBtn->setEnabled(s.addRemoveEnabled);
  mRemoveBtn->setEnabled(s.addRemoveEnabled);
  mReconnectBtn->setChecked(s.reconnectChecked);
  // fastZapChoice must be 0, 1 or 2 here, since it indexes the array directly.
  FastZapRadios[static_cast<std::size_t>(s.fastZapChoice)]->setChecked(true);
  mLanguageBox->setCurrentIndex(s.languagePick);
}

// Rebuilds the table from the page's rows, one for one and in the same order. The page gets these
// row numbers back in Remove() and DoubleSelected(), so sorting the view by itself would make them
// point at other tasks.
void QdConfigWindow::reloadTable() {
  const auto& rows = mPage.rows();
  // Otherwise the selection could stay on a row number that now belongs to another task.
  tableView->clearSelection();
  tableView->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) {
      const std::string value = rows[r].column(kColumns[c].key);
      QString shown = QString::fromStdString(value);
      // In the repetition column "daily" becomes the text of strRecDaily; a word not in the list
      // is shown as it came. The std::string makes the key comparison go by content and not by
      // pointer.
      for (const auto& [word, key] : kRepeatKeys) {
        if (kColumns[c].key == std::string("7") && value == word) shown = text(key);
      }
      auto* item = new QTableWidgetItem(shown);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      // The task's id rides along unseen in each cell, so it can be read from whichever cell is at
      // hand.
      item->setData(Qt::UserRole, QString::fromStdString(rows[r].id));
      // The table takes ownership of the item and deletes the one it replaces.
      tableView->setItem(r, c, item);
    }
  }
}

// QSaveFile writes to a temporary file and replaces the old one in commit(), so a failed write
// leaves the previous layout intact. An empty path means the layout is not kept.
void QdConfigWindow::saveLayout() {
  if (mLayoutFile.isEmpty()) return;
  QSaveFile f(mLayoutFile);
  if (!f.open(QIODevice::WriteOnly)) return;
  f.write(tableView->horizontalHeader()->saveState());
  f.commit();
}

void QdConfigWindow::updateState(bool playing, int playerType) {
  mPage.updateState(playing, playerType);
  refresh();
}

// The page takes in the new schedule first, because reloadTable() reads its rows.
void QdConfigWindow::updateSchedule() {
  mPage.updateSchedule();
  reloadTable();
}

int QdConfigWindow::getResolutionIndex() { return mPage.getResolutionIndex(); }

// show() comes first, since a hidden window can't be activated.
void QdConfigWindow::bringToFront() {
  show();
  raise();
  activateWindow();
}

// Shared end of OK, Cancel and Esc. When the page answers false the window stays open; otherwise
// it is hidden and not destroyed, so its widgets and the sheet are there for the next time.
void QdConfigWindow::setCloseWindow(bool ok) {
  // The field being typed in counts as typed, even when its editing has not ended.
  mPage.setIpText(mIpTextField->text().toStdString());
  mPage.setPortText(mPortField->text().toStdString());
  if (mPage.setCloseWindow(ok)) hide();
}

// Widens columns and never narrows them. With a header margin of 4 the allowance is 2 * 4 + 8 =
// 16, so a text 60 wide needs 76: a column kept at 50 grows to 76 if the style's own hint is no
// larger, and one kept at 100 stays.
void QdConfigWindow::fitHeaders() {
  // Every header shows its whole text (in every language), whatever width was kept.
  QHeaderView* header = tableView->horizontalHeader();
  const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 8;
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
    const QTableWidgetItem* item = tableView->horizontalHeaderItem(i);
    // A column without a header item counts as 0, which leaves the style's size hint to decide.
    const int text = item != nullptr ? header->fontMetrics().horizontalAdvance(item->text()) + margins : 0;
    const int fits = std::max(header->sectionSizeHint(i), text);
    if (tableView->columnWidth(i) < fits) tableView->setColumnWidth(i, fits);
  }
}

void QdConfigWindow::showEvent(QShowEvent* e) {
  fitHeaders();  // the fonts are settled once the window is polished
  QWidget::showEvent(e);
}

// Esc together with a modifier such as Shift is not taken as Cancel and goes on to QWidget.
void QdConfigWindow::keyPressEvent(QKeyEvent* e) {
  // Esc is Cancel, as in any dialog of the desktop.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    setCloseWindow(false);
    return;
  }
  QWidget::keyPressEvent(e);
}

void QdConfigWindow::closeEvent(QCloseEvent* e) {
  // The title bar's close is Cancel.
  e->accept();
  // The accepted event closes the window by itself, so the page is told directly and its answer is
  // not needed to hide anything.
  mPage.setCloseWindow(false);
}

}  // namespace ui
