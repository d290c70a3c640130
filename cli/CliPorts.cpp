#include "cli/CliPorts.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Segments/SegmentNames.h"
#include "settings/KDProperty.h"
#include "viewer/QdLanguage.h"
#include "viewer/ViewerRules.h"

namespace cli {

void PrintLine(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Standard output to a pipe is block-buffered, so without the flush a program reading these
  // lines would get them late.
  std::fflush(stdout);
}

CliProperties::CliProperties(int source, int channel, int freq, int quality, LanguageTable table, int language)
    : m_source(source),
      m_channel(channel),
      m_freq(freq),
      m_quality(quality),
      m_table(std::move(table)),
      m_language(language) {}

std::optional<std::string> CliProperties::getLanguageString(const std::string& key) {
  const std::optional<std::string_view> suffix = viewer::LanguageSuffix(m_language);
  if (!suffix) return std::nullopt;
  auto it = m_table.find(key + std::string(*suffix));
  if (it == m_table.end()) return std::nullopt;
  return it->second;
}

LanguageTable LoadCliLanguageTable() {
  std::ifstream in(DefaultLanguageFile(), std::ios::binary);
  if (!in) return {};
  std::string text;
  // One byte beyond the limit is asked for, so an oversized file shows itself without being read
  // whole: exactly the limit passes, one byte more gives an empty table.
  text.resize(kMaxLanguageTableBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxLanguageTableBytes) return {};
  LanguageTableResult parsed = ParseLanguageTable(text);
  if (!parsed) return {};
  return std::move(parsed.table);
}

int CliLanguage() {
  return viewer::LaunchLanguage(KDProperty::LanguagePickOnDisk(),
                                viewer::ReadLanguageEnvironment([](const char* name) { return std::getenv(name); }));
}

void CliMovie::open(const std::string& url) {
  NullMovie::open(url);
  m_openedAt = std::chrono::steady_clock::now();
  // The standard live playlist beside the one-entry one the window plays: any HLS player
  // opens the first; the second has the lower delay, for players that follow it.
  const std::string master = segments::kMasterPlaylist;
  std::string standard = url;
  if (standard.ends_with(master)) {
    standard.replace(standard.size() - master.size(), master.size(), segments::kLivePlaylist);
  }
  PrintLine("play-live-edge " + url);
  PrintLine("play " + standard);
}

double CliMovie::currentTime() const {
  // The player the user runs is taken to play from the moment the playlist is announced.
  if (!m_openedAt) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - *m_openedAt).count();
}

void CliAlerts::showAlert(const std::string&, const std::string& key, const std::string& text, const std::string&) {
  std::string line = text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // On standard error: standard output keeps the codes and the answers of the box.
  std::fprintf(stderr, "alert %s %s\n", key.c_str(), line.c_str());
}

void CliAlerts::showQuestion(viewer::SheetId id, const std::string&, const std::string&, const std::string&,
                             const std::string&, SheetEnd end) {
  // The source refusal is told on standard error with the code; the busy box's question
  // ends the session as the window's "exit" does.
  if (id == viewer::SheetId::kSheetCancelPreRecord && end) end(id, viewer::SheetAnswer::Alternate);
}

void CliAlerts::openRecordWarning(const viewer::RecordWarningTexts&) {
  m_warningOpen = true;
  std::fprintf(stderr,
               "zarnex-cli: the box is about to record: \"cancel-prerecord 1\" cancels the recording, "
               "\"cancel-prerecord 2\" lets it go ahead and ends the session (unanswered: %d s)\n",
               m_warningTimeoutMs / 1000);
}

void CliAlerts::closeRecordWarning() {
  // Silent once warningAnswered has cleared the flag, so only an unanswered warning is reported,
  // and only once.
  if (!m_warningOpen) return;
  m_warningOpen = false;
  // Unanswered: the recording goes ahead, and it needs the tuner.
  std::fprintf(stderr, "zarnex-cli: the recording warning was not answered: the recording goes ahead\n");
}

struct CliTimers::Timer {
  std::chrono::milliseconds interval;
  bool repeat;
  std::function<void()> fire;
  std::chrono::steady_clock::time_point due;
  bool valid = true;
};

std::unique_ptr<viewer::TimerHandle> CliTimers::start(std::chrono::milliseconds interval, bool repeat,
                                                      std::function<void()> fire) {
  auto t =
      std::make_shared<Timer>(Timer{interval, repeat, std::move(fire), std::chrono::steady_clock::now() + interval});
  m_timers.push_back(t);
  return std::make_unique<viewer::SharedTimerHandle<Timer>>(t);
}

bool CliTimers::RunDue() {
  const auto now = std::chrono::steady_clock::now();
  bool fired = false;
  // A timer's action may start or stop timers: walk a copy.
  const auto timers = m_timers;
  for (const auto& t : timers) {
    // An action earlier in this pass may have stopped this timer while the copy still holds it, so
    // valid is checked right before firing.
    if (!t->valid || now < t->due) continue;
    if (t->repeat) {
      t->due += t->interval;
      // A repeat that is too late skips its missed turns instead of firing in a burst: with 100 ms
      // due at 1000, a run at 1050 sets 1100, but a run at 1350 sets 1450.
      if (t->due < now) t->due = now + t->interval;
    } else {
      t->valid = false;
    }
    fired = true;
    t->fire();
  }
  std::erase_if(m_timers, [](const auto& t) { return !t->valid; });
  return fired;
}

std::optional<std::chrono::steady_clock::time_point> CliTimers::NextDue() const {
  std::optional<std::chrono::steady_clock::time_point> next;
  for (const auto& t : m_timers) {
    if (t->valid && (!next || t->due < *next)) next = t->due;
  }
  return next;
}

}  // namespace cli
