// QdMainWindow: channel entry on the TV panel, the AV panel keys with the IR digit
// display, and the source switch.
#include <string>

#include "Net/NetCodes.h"
#include "Net/RecordProtocol.h"
#include "Net/SessionNumbers.h"
#include "Platform/Log.h"
#include "viewer/QdMainWindow.h"
#include "viewer/ports/Codes.h"

namespace viewer {

namespace {

// Turns panel keys into requests to the box and takes up their outcome. Typed channel digits
// gather in mSetting until the third digit, or the third beforeSwithChn call, makes changeChannel
// send them through askChannel. mChannelSteps merges requests made while one is in flight;
// channelAnswered, which the reply timer also calls, sends what was merged. AV digits go out one
// by one as IR keys and are echoed on the panel. sendSourceSwitch only asks for the other input;
// sourceChanged later saves it and swaps the panels. The front-end calls at the end go to the
// session without mChannelSteps.
std::string Digits(const int* d, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(d[i]);
  return s;
}

// The IR key of each AV panel button; 0 where the button sends none.
int IrKeyOf(int code) {
  if (code >= button::kAvDigit0 && code <= button::kAvDigit9) {
    // Indexed by the digit itself: digit 0 gives 36, digit 1 gives 27 and digit 9 gives 35.
    static constexpr int kDigitKeys[] = {36, 27, 28, 29, 30, 31, 32, 33, 34, 35};
    return kDigitKeys[code - button::kAvDigit0];
  }
  static constexpr struct {
    int code, key;
  } kKeys[] = {
      {0x400B, 1},  {0x400C, 2}, {0x400D, 10}, {0x400E, 12}, {0x401E, 3},  {0x401F, 5},  {0x4020, 4},
      {0x4021, 6},  {0x4022, 7}, {0x4023, 14}, {0x4024, 13}, {0x4025, 15}, {0x4026, 18}, {0x4027, 19},
      {0x4028, 21}, {0x4029, 8}, {0x402A, 17}, {0x402B, 20}, {0x402C, 9},  {0x402D, 11}, {0x402E, 22},
  };
  for (const auto& k : kKeys) {
    if (k.code == code) return k.key;
  }
  return 0;
}

}  // namespace

void QdMainWindow::tvPanelBtnClicked(int code) {
  UISetting& st = mSetting;
  st.isChangeChn = true;
  // The index counts the digits entered so far, from 1 to 3, and starts again at 1 after 3. Keys
  // that are not digits pass here too, so their branches set it anew.
  if (++st.nchannelIndex > 3) st.nchannelIndex = 1;
  int p = st.nchannelIndex;
  // After the hundred key each digit enters at the right, and the second one first moves its
  // predecessor to the tens. Hundred, 2, 5 shows C100, C102 and C125, and the last of these is
  // sent.
  if (st.isChannel100) {
    p = 3;
    if (st.nchannelIndex == 3) st.channel[1] = st.channel[2];
  }
  const bool digit = code >= button::kTvDigit0 && code <= button::kTvDigit9;
  if (digit) {
    st.channel[p - 1] = code - button::kTvDigit0;
  } else if (code == button::kTvHundred) {
    // The hundred key counts as the first of the three places, so at most two digits follow. It
    // also drops whatever was typed before it.
    st.channel[0] = 1;
    st.channel[1] = 0;
    st.channel[2] = 0;
    st.nchannelIndex = 1;
    st.isChannel100 = true;
  } else if (code == button::kTvReturn) {
    // An entry half typed is given up, so that beforeSwithChn does not send it on top of this
    // request.
    st.nchannelIndex = 0;
    st.isChangeChn = false;
    askChannel(mChannelSteps.channel(st.nReturnChn));
    return;
  } else if (code == button::kTvUp || code == button::kTvDown) {
    st.nchannelIndex = 0;
    st.isChangeChn = false;
    askChannel(mChannelSteps.step(code == button::kTvUp));
    return;
  } else if (code == button::kTvSettings) {
    st.nchannelIndex = 0;
    st.isChangeChn = false;
    openConfig();
    return;
  } else {
    // Not a key of the panel: the count above stands, as the panel's own keys do.
    return;
  }

  MainWindowView& w = m_ports.window;
  switch (st.nchannelIndex) {
    case 1:
      w.setChannelText("C" + (code == button::kTvHundred ? Digits(st.channel, 3) : Digits(st.channel, 1)), kWhite);
      break;
    case 2:
      w.setChannelText("C" + Digits(st.channel, st.isChannel100 ? 3 : 2), kWhite);
      break;
    default:
      w.setChannelText("C" + Digits(st.channel, 3), kWhite);
      // With three places filled nothing more can be typed, so the number goes out without waiting
      // for beforeSwithChn.
      changeChannel();
      break;
  }
}

void QdMainWindow::changeChannel() {
  UISetting& st = mSetting;
  // The number must be worked out before the lines below clear the index and the hundred flag it
  // depends on.
  const int n = TypedChannelNumber(st.channel, st.nchannelIndex, st.isChannel100);
  st.isChangeChn = false;
  st.isChannel100 = false;
  st.nchannelIndex = 0;
  askChannel(mChannelSteps.channel(n), true);
}

// Sends one request and starts the wait for its answer. With typed set, a failed send also puts
// the last saved channel back on the display, since the digits typed are still showing there.
void QdMainWindow::askChannel(std::optional<ChannelRequest> request, bool typed) {
  if (!request) return;  // merged: it goes out once the box has answered the one in flight
  SessionPort& s = m_ports.session;
  if (request->kind == ChannelRequest::Kind::Step) {
    s.SetTunnerUpDown(request->value);
  } else if (s.SetTunnerChn(request->value)) {
    if (typed) Platform::Log("--------after three second change channel is ok = %d\n", request->value);
  } else {
    // Nothing is in flight after a failed send, so mChannelSteps is told and no timer is started.
    mChannelSteps.notSent();
    if (typed) {
      m_ports.window.setChannelText("C" + std::to_string(m_ports.properties.lastChannel()), kWhite);
      Platform::Log("--------after three second change channel is Faild = %d\n", request->value);
    }
    return;
  }
  // A box that never answers (or a step the session could not send) holds nothing back
  // for longer than the wait.
  mChannelReplyTimer = m_ports.timers.start(m_settings.channelReplyWait, false, [this] {
    // The wait may run out after the window is detached or the request is settled; then there is
    // nothing left to do.
    if (m_detached || !mChannelSteps.inFlight()) return;
    Platform::Log("channel: no answer to the change in time\n");
    channelAnswered();
  });
}

// Ends the wait for the current request. If others were merged meanwhile, they become one new
// request, which goes through askChannel and so gets a wait of its own.
void QdMainWindow::channelAnswered() {
  mChannelReplyTimer.reset();
  if (!mChannelSteps.merged()) {
    mChannelSteps.reset();
    return;
  }
  SessionPort& s = m_ports.session;
  const SessionPort::FrqTable table = s.GetFrqTable();
  // Both callbacks refer to locals of this method, so they may be used only during the call. The
  // table is keyed by the channel number as decimal text, so 12 is looked up as "12".
  askChannel(mChannelSteps.answered([&s] { return s.GetTunnerChn().channel; },
                                    [&table](int c) { return table.count(std::to_string(c)) > 0; }));
}

void QdMainWindow::resetChannelSteps() {
  mChannelSteps.reset();
  mChannelReplyTimer.reset();
}

// Counts its own calls while an entry is open and sends the number on the third. This is how one
// or two digits become a channel without a confirming key.
void QdMainWindow::beforeSwithChn() {
  UISetting& st = mSetting;
  if (st.isChangeChn) {
    if (++st.nChannelCount >= 3) {
      st.nChannelCount = 0;
      changeChannel();
    }
  } else {
    st.nChannelCount = 0;
  }
}

void QdMainWindow::channelChanged() {
  PropertyPort& p = m_ports.properties;
  mSetting.isChannel100 = false;
  m_ports.session.ChangeChannel(true, mDelayTimes);
  const SessionPort::TunerChannel t = m_ports.session.GetTunnerChn();
  // The old channel must be read before setLastChannel overwrites it. Going from 5 to 12 leaves 5
  // for the return key, and once that change is reported here the key leads to 12 again.
  mSetting.nReturnChn = p.lastChannel();
  p.setLastChannel(t.channel);
  p.setLastFrequency(t.frequency);
  saveBoxProperties();
  m_ports.window.setChannelText("C" + std::to_string(t.channel), kWhite);
  // A paused or rewound picture is of the old channel: the new one plays live.
  endTimeshift(!mFastZap);
  // Fast zap: the movie starts again, so that what it holds of the old channel is not
  // played out; its first playlist names the segment the new channel begins with.
  if (mFastZap) {
    readFromURL(playUrl());
    setMovieIsPlaying(true);
  }
}

void QdMainWindow::channelRefused() {
  // The box stays on the channel it plays: that one shows again.
  m_ports.window.setChannelText("C" + std::to_string(m_ports.session.GetTunnerChn().channel), kWhite);
  showErrorAlertDlg("strOperationFail");
}

// Puts the input's name back where IR digits may be showing. It goes by the saved source, so it
// changes only once sourceChanged has stored a new one.
void QdMainWindow::restoreAvLabel() {
  m_ports.window.setAvText(m_ports.properties.lastSource() == 0 && mEPlayerType == kPlayerK100RW ? "CAM" : "AV");
}

void QdMainWindow::avPanelBtnClicked(int code) {
  MainWindowView& w = m_ports.window;
  if (code == button::kAvPage2) {
    w.setPanelOpacity(Panel::Av, 0);
    w.setPanelOpacity(Panel::Av2, kPanelShownOpacity);
    mUiState = kStateAv2;
    return;
  }
  if (code == button::kAvPage1) {
    w.setPanelOpacity(Panel::Av2, 0);
    w.setPanelOpacity(Panel::Av, kPanelShownOpacity);
    mUiState = kStateAv;
    return;
  }
  if (code == button::kAvSettings) {
    openConfig();
    return;
  }
  const int key = IrKeyOf(code);
  // Codes outside both tables end here, with nothing sent and the label untouched.
  if (key == 0) return;
  m_ports.session.SndSetIRRemote(key);
  if (code < button::kAvDigit0 || code > button::kAvDigit9) {
    restoreAvLabel();
    return;
  }
  UISetting& st = mSetting;
  const int digit = code - button::kAvDigit0;
  st.isShowIR = true;
  st.showIRCount = 0;
  if (st.nIRIndex == 0) {
    st.nIR[0] = digit;
    st.nIRIndex = 1;
  } else if (st.nIRIndex == 1) {
    st.nIR[1] = digit;
    st.nIRIndex = 2;
  } else {
    // Three digits are already showing, so the oldest drops out: after 1, 2, 3 a 4 makes the
    // display 234. This is display only, as the key itself has already been sent.
    if (st.nIRIndex == 3) {
      st.nIR[0] = st.nIR[1];
      st.nIR[1] = st.nIR[2];
    }
    st.nIR[2] = digit;
    st.nIRIndex = 3;
  }
  w.setAvText(Digits(st.nIR, st.nIRIndex));
}

// ---------------------------------------------------------------------------------------
// Source switch

void QdMainWindow::sendSourceSwitch(int iSysValue, bool setSource) {
  // The switch goes by the saved source, not by nSource, so asking again before sourceChanged has
  // run repeats the same target. On a K100RW, source 0 sends C with target 1, and source 1 sends D
  // with target 0.
  const int last = m_ports.properties.lastSource();
  char letter = 'T';
  int target = 0;
  if (last == 0) {
    letter =
        (mEPlayerType == kPlayerK100RZ || mEPlayerType == kPlayerK100RW || mEPlayerType == kPlayerK100RV) ? 'C' : 'T';
    target = 1;
  } else {
    letter = mEPlayerType == kPlayerK100RW ? 'D' : 'T';
    target = 0;
  }
  // sourceChanged takes nSource as the input now playing, so a caller that passes false keeps the
  // earlier value.
  if (setSource) mSetting.nSource = target;
  Platform::Log("-----------------------set source %d property.lastsource %d c%d\n", mSetting.nSource, last, letter);
  CMD_Setsource source;
  source.source = letter;
  source.iSysFlay = 0;
  source.iSysValue = iSysValue;
  m_ports.session.SndSetSource(source);
}

void QdMainWindow::sourceChanged() {
  endTimeshift(true);
  PropertyPort& p = m_ports.properties;
  MainWindowView& w = m_ports.window;
  p.setLastSource(mSetting.nSource);
  saveBoxProperties();

  // All three source panels are hidden first, since either AV page or the TV panel may be up; one
  // is then faded in.
  w.setPanelOpacity(Panel::Av, 0);
  w.setPanelOpacity(Panel::Av2, 0);
  w.setPanelOpacity(Panel::Tv, 0);
  if (mSetting.nSource != 0) {
    showPanelWindow(true, Panel::Av);
    w.setAvText("AV");
    mUiState = kStateAv;
  } else if (mEPlayerType == kPlayerK100RW) {
    // On this type source 0 is no tuner input: it gets the AV panel and no channel text.
    showPanelWindow(true, Panel::Av);
    w.setAvText("CAM");
    mUiState = kStateAv;
  } else {
    showPanelWindow(true, Panel::Tv);
    mUiState = kStateTv;
    w.setChannelText(mEPlayerType == kPlayerK100RV ? "DVB-T" : "C" + std::to_string(p.lastChannel()), kWhite);
  }

  const CMD_Setsource reply = m_ports.session.GetSourceInfor();
  Platform::Log("---------------- nResult = %d isHaveAVSignel = %d\n", static_cast<int>(reply.iSysFlay),
                mSetting.isHaveAVSignel ? 1 : 0);
  if (reply.iSysFlay != 0) {
    // A signal after none: the player broke off on the empty input; the server starts again.
    if (!mSetting.isHaveAVSignel) handleNetNotify(NET_HTTPSERVER_STOPPED);
    mSetting.isHaveAVSignel = true;
  } else if (mSetting.nSource == 1 || mEPlayerType == kPlayerK100RW) {
    // Remembered so that the next switch that does find a signal restarts the server. Only source
    // 1 and the K100RW report a missing signal; a tuner input counts as having one.
    mSetting.isHaveAVSignel = false;
    showErrorAlertDlg("strNoSignal");
  } else {
    mSetting.isHaveAVSignel = true;
  }
  if (!mSetting.isHaveFreTable && mSetting.nSource == 0 && mEPlayerType != kPlayerK100RW &&
      mEPlayerType != kPlayerK100RV) {
    showErrorAlertDlg("strNoFreTable");
  }
}

void QdMainWindow::sourceRefused() {
  const CMD_Setsource reply = m_ports.session.GetSourceInfor();
  if (reply.iSysValue == 1) {
    if (mSheetOpen) return;  // one question at a time
    // The id and the open flag are set before the question is shown, so they already hold if its
    // answer comes at once.
    mSheet.sheetId = SheetId::kSheetChangeSource;
    mSheetOpen = true;
    m_ports.alerts.showQuestion(SheetId::kSheetChangeSource, kAppTitle, Text("strSelSourceCancelR"),
                                Text("strStopRecording"), Text("strExit"),
                                [this](SheetId id, SheetAnswer a) { sheetClosed(id, a); });
  } else if (reply.iSysValue == 2) {
    showErrorAlertDlg("strSwitchSource");
  }
}

// ---------------------------------------------------------------------------------------
// Steering operations of a front end without panels: each request goes to the box at once.

bool QdMainWindow::tuneChannel(int channel) { return m_ports.session.SetTunnerChn(channel) != 0; }

void QdMainWindow::stepChannel(bool up) { m_ports.session.SetTunnerUpDown(up ? 1 : 0); }

bool QdMainWindow::returnChannel() { return tuneChannel(mSetting.nReturnChn); }

// The caller picks the letter, and nSource stays as it is, unlike with sendSourceSwitch.
bool QdMainWindow::setSource(char letter, int value) {
  CMD_Setsource source;
  source.source = letter;
  source.iSysFlay = 0;
  source.iSysValue = value;
  return m_ports.session.SndSetSource(source) != 0;
}

bool QdMainWindow::setQuality(int index) { return m_ports.session.SendSetAvAttr(index, QualityCode(index)) != 0; }

bool QdMainWindow::sendIrKey(int key) { return m_ports.session.SndSetIRRemote(key) != 0; }

SessionPort::FrqTable QdMainWindow::frequencyTable() { return m_ports.session.GetFrqTable(); }

void QdMainWindow::readSchedule() { m_ports.session.OperationBoxRecord(kRecordRead, nullptr, 0, 0); }

// Adding and modifying differ only in the operation code; both pass the whole record with its
// fixed size, while deleteTask passes just the id.
void QdMainWindow::writeTask(const RecordEntry& task, bool add) {
  m_ports.session.OperationBoxRecord(add ? kRecordAdd : kRecordModify, &task, static_cast<int>(rec::kRecordEntrySize),
                                     0);
}

void QdMainWindow::deleteTask(int taskId) { m_ports.session.OperationBoxRecord(kRecordDelete, nullptr, 0, taskId); }

void QdMainWindow::answerRecordWarning(int answer) { m_ports.session.CancelPreRecord(answer); }

}  // namespace viewer
