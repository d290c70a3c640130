#pragma once
// Pausing and rewinding the live picture (timeshift). Pure: the controller feeds it what
// the store keeps and where the movie is, and does what it answers. Times are seconds of
// the session's stream (the segments written since the segmenter started, summed).
//
// Live: the movie plays the one-entry playlist at the live edge. A pause holds the
// picture; the store keeps every segment from the paused point on (up to the kept time:
// beyond it the oldest go and the paused point moves on with them). Play opens the
// playlist of the kept segments at the paused point; from then on the picture runs behind
// the live edge, and the steps move it back and forward within what is kept. The live key,
// a step forward onto the live edge, a channel change and a logout end it.
#include <string>

namespace viewer {

struct TimeshiftSettings {
  // Off unless the front end turns it on (the window does; zarnex-cli's playlist stays as
  // it was: a segment goes once its player has fetched it).
  bool enabled = false;
  double keepSeconds = 1800;  // the most a pause keeps behind the live edge
  double stepSeconds = 10;    // a step back or forward
  // A step forward that lands this close to the live edge goes back to live (the kept
  // playlist cannot be played closer to its end than the player's own margin).
  double liveMarginSeconds = 6;
};

// What the store keeps for a pause.
struct KeptRange {
  bool active = false;
  double from = 0;  // the oldest kept point
  double live = 0;  // the live edge (the end of the newest finished segment)
  int moved = 0;    // how often the oldest went (the kept time, a full disk)
};

enum class TimeshiftMode { Live, Paused, Behind };

struct TimeshiftAction {
  enum class Kind {
    None,
    Pause,  // stop the movie where it is
    Open,   // open the kept segments' playlist, show target, play
    Seek,   // the movie (on the kept playlist) shows target and plays
    Play,   // the movie plays on where it stands
    Live,   // the hold ends; open the live playlist again
  } kind = Kind::None;
  double target = 0;     // Open, Seek: the stream point to show
  bool trimmed = false;  // the oldest kept went and the paused point moved on (tell the user)
};

class Timeshift {
 public:
  explicit Timeshift(TimeshiftSettings settings = {}) : m_settings(settings) {}

  TimeshiftMode mode() const { return m_mode; }
  bool active() const { return m_mode != TimeshiftMode::Live; }
  const TimeshiftSettings& settings() const { return m_settings; }
  const KeptRange& kept() const { return m_kept; }

  // Where the picture is: the paused point, or the kept playlist's start plus the movie's
  // time on it (movieTime: the movie's current time), the live edge when live.
  double position(double movieTime) const;
  // Seconds behind the live edge (0 when live).
  double behind(double movieTime) const;
  // The movie's time on the kept playlist that shows stream point target.
  double movieTimeOf(double target) const { return target - m_openedFrom; }

  // A pause from the live picture: at is where the picture is, kept what the store keeps
  // now from there on.
  TimeshiftAction pauseLive(double at, const KeptRange& kept);
  // A pause while behind: the movie holds where it is.
  TimeshiftAction pause(double movieTime);
  TimeshiftAction play();
  // Paused on the live movie: it has come to rest on the frame at the stream point at
  // (a frame or two after the one it showed when asked to stop); play goes on from there.
  void settle(double at);
  bool pausedOnLive() const { return m_mode == TimeshiftMode::Paused && !m_onKept; }
  // Pause and play on one key (the tool bar's, the media key, MPRIS PlayPause): live
  // pauses at at/kept, as pauseLive.
  TimeshiftAction toggle(double at, const KeptRange& kept, double movieTime);
  TimeshiftAction stepBack(double movieTime);
  TimeshiftAction stepForward(double movieTime);
  TimeshiftAction live();
  // The picture behind live stood still: the kept playlist opens again at the point it
  // stands (nothing unless behind).
  TimeshiftAction reopen(double movieTime);
  // The kept playlist was opened: its first segment begins at from.
  void opened(double from) { m_openedFrom = from; }
  // The one-second tick: what the store keeps now. The oldest going moves a paused point
  // on (trimmed); a movie behind the new start is put on it; a store that holds nothing
  // any more (its run ended) ends the timeshift.
  TimeshiftAction tick(const KeptRange& kept, double movieTime);
  // A channel change, a logout or a stop: the timeshift ends without a word. True when
  // one was under way (the caller then ends the store's hold).
  bool end();

 private:
  TimeshiftAction seekTo(double target);
  TimeshiftSettings m_settings;
  TimeshiftMode m_mode = TimeshiftMode::Live;
  KeptRange m_kept;
  double m_paused = 0;      // the paused point
  double m_openedFrom = 0;  // the kept playlist's start when the movie opened it
  bool m_onKept = false;    // the movie plays (or holds) the kept playlist
};

// "-1:05" for 65 s behind the live edge ("-0:00" for less than a second; hours as "-1:02:03").
std::string BehindText(double seconds);

}  // namespace viewer
