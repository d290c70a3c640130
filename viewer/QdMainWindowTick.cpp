// QdMainWindow: the one-second tick, the buffering rule, the frozen-picture watch and the
// standing picture.
#include <cmath>
#include <string>

#include "Platform/Log.h"
#include "viewer/QdMainWindow.h"

namespace viewer {

void QdMainWindow::showBitRate() {
  if (m_detached) return;
  SessionPort& s = m_ports.session;
  MainWindowView& w = m_ports.window;

  if (mLogInState == 2 && !reconnecting())
    w.setStatusText(std::to_string(s.GetBufferPercent()) + "% " + Text("strInitBuffer"));

  if (mIsClosePanel) {
    if (++mTvPanelShowSecond > 4 && playing()) {
      showPanelWindow(false, sourcePanelOfState());
      mTVPanelState = 0;
    }
    if (++mToolBarShowSecond > 4) {
      showPanelWindow(false, Panel::ToolBar);
      showPanelWindow(false, Panel::Volume);
      mToolBarState = 0;
    }
  } else {
    mTvPanelShowSecond = 0;
    mToolBarShowSecond = 0;
  }

  if (playing()) {
    const std::string rate =
        std::string(QualityName(m_ports.properties.lastQuality())) + ":" + std::to_string(s.GetBandWidth()) + " Kbs";
    w.setBitRateText(Panel::Av, rate);
    w.setBitRateText(Panel::Av2, rate);
    w.setBitRateText(Panel::Tv, rate);

    const double written = s.getMuterDuration() / 1000.0;
    const double current = m_ports.movie.currentTime();
    const double shown = std::isfinite(current) && current > 0 ? std::floor(current) : 0.0;
    mDelayTimes = static_cast<float>(written - shown);
    Platform::Log(" QTTime currentTime = %ld  muxter Time = %f delay = %f\n", static_cast<long>(shown), written,
                  static_cast<double>(mDelayTimes));

    BufferingEvent event{mDelayTimes, written, current, BufferingEvent::Action::None};
    if (mTimeshift.active()) {
      // A paused or rewound picture is the user's: the buffering rule leaves it alone.
      timeshiftTick();
      if (onBuffering) onBuffering(event);
      watchPicture(written);
      beforeSwithChn();
    } else {
      const bool writerStill = m_settings.writerStillBelow >= 0 && mLastWrittenSeconds &&
                               written - *mLastWrittenSeconds < m_settings.writerStillBelow;
      mLastWrittenSeconds = written;
      const float playAbove = mFastZap ? m_settings.fastPlayAbove : m_settings.playAbove;
      const float stopAtOrBelow = mFastZap ? m_settings.fastStopAtOrBelow : m_settings.stopAtOrBelow;
      if (mDelayTimes > playAbove && !mIsPlay) {
        m_ports.movie.play();
        mIsPlay = true;
        event.action = BufferingEvent::Action::Play;
      } else if (mDelayTimes <= stopAtOrBelow && mIsPlay) {
        // The delay fell because the segmenter held its output back (it trims the player's
        // lag by dropping media): stopping now would only rebuild the lag it cut.
        if (!writerStill) m_ports.movie.stop();
        mIsPlay = false;
        event.action = writerStill ? BufferingEvent::Action::Rearm : BufferingEvent::Action::Stop;
      }
      if (onBuffering) onBuffering(event);
      watchPicture(written);

      beforeSwithChn();
    }
  } else {
    watchPicture(0);
  }
  watchFlow();

  if (mSetting.isShowIR) {
    if (++mSetting.showIRCount >= 3) {
      mSetting.isShowIR = false;
      mSetting.nIRIndex = 0;
      mSetting.showIRCount = 0;
      restoreAvLabel();
    }
  } else {
    mSetting.showIRCount = 0;
  }
}

// The movie should play (the window plays, the buffering rule let it, no reconnect runs)
// and the segmenter writes on, but no frame has reached the sink for a while: the player
// gave up fetching segments. Opening it again starts it at the live edge; the window says
// so until the new movie plays.
// Behind live (timeshift) the movie plays the kept playlist whatever the buffering rule
// says; one that stands still there opens it again at the point where it stands.
void QdMainWindow::watchPicture(double written) {
  const bool behind = mTimeshift.mode() == TimeshiftMode::Behind;
  const bool wanted = playing() && mLogInState == 3 && !reconnecting() && (behind || (mIsPlay && !mTimeshift.active()));
  const PictureSample sample{wanted, m_ports.movie.framesShown(), written};
  if (mPictureWatch.tick(sample) != PictureVerdict::Frozen) return;
  Platform::Log("movie: no new frame while %.1f s of media were written; opening the stream again (%d)\n",
                mPictureWatch.writtenWithoutFrame(), mPictureWatch.reopens());
  m_ports.window.setStatusText(Text("strPictureReopen"));
  showLogInInfor(true);
  if (behind && reopenTimeshift()) return;
  readFromURL(playUrl());
  setMovieIsPlaying(true);
}

// The picture should move (the window plays, no reconnect runs, the user has not paused
// it) and no new frame came for a tick: the spinner with "Buffering…" until frames come
// again, and the desktop reads a paused player (pictureMoving). The status put up here is
// taken down here only while nobody else has shown or hidden it since.
void QdMainWindow::watchFlow() {
  const bool expected = playing() && mLogInState == 3 && !reconnecting() && mTimeshift.mode() != TimeshiftMode::Paused;
  switch (mPictureFlow.tick({expected, m_ports.movie.framesShown()})) {
    case FlowChange::Stalled:
      Platform::Log("picture: no new frame for %d tick(s); buffering\n", mPictureFlow.stillTicks());
      break;
    case FlowChange::Flowing:
      Platform::Log("picture: new frames again\n");
      if (mStatusShown) showLogInInfor(false);
      break;
    case FlowChange::Ended:
      if (mFlowStatusShown) showLogInInfor(false);
      break;
    case FlowChange::None:
      break;
  }
  if (mPictureFlow.stalled() && !mStatusShown) {
    m_ports.window.setStatusText(Text("strInitBuffer"));
    showLogInInfor(true);
    mFlowStatusShown = true;
  }
}

}  // namespace viewer
