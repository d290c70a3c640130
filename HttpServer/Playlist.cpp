// The playlist service: the numbering of announced segments, and the step that turns a
// request for ".//index.m3u8" into a playlist naming exactly the next segment.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "HttpServer/HttpServer.h"
#include "Segments/SegmentList.h"
#include "Segments/SegmentStore.h"

namespace httpserver {
namespace {

// Guards the playlist state as one: a reset from another thread never lands between the
// server's reading and its advancing of the sequence.
std::mutex g_m3u8Mutex;
std::atomic<int> TsSequence{10003};
std::atomic<int> TsSegmentDuration{7};
std::atomic<int> TsSendFirst{1};
constexpr const char* M3U8FilePath = ".//index.m3u8";
// Set by the segmenter's reset until the server run it belongs to has ended: a server
// start of the same run keeps it, whichever of the two threads came first.
bool g_segmenterReset = false;
// Playlist requests since the last reset: whether anybody follows the one-entry playlist.
std::atomic<int> g_entryRequests{0};

void InitM3U8Locked(int sequence, int duration, int sendFirst) {
  TsSequence.store(sequence);
  TsSegmentDuration.store(duration);
  TsSendFirst.store(sendFirst);
  g_entryRequests.store(0);
  Set_HttpServer_State(HTTP_SERVER_NORMAL);
  BIGMessage("----InitM3U8 ---- TsSequence = %d TsSendFirst = %d\n", sequence, sendFirst);
}

}  // namespace

void InitM3U8(int sequence, int duration, int sendFirst) {
  {
    std::lock_guard lock(g_m3u8Mutex);
    InitM3U8Locked(sequence, duration, sendFirst);
  }
  segments::NotifyListChanged();  // a waiting playlist request looks at the new state
}

void SegmenterInitM3U8(int duration, int sequence, int sendFirst) {
  {
    std::lock_guard lock(g_m3u8Mutex);
    InitM3U8Locked(sequence, duration, sendFirst);
    g_segmenterReset = true;
  }
  segments::NotifyListChanged();
}

namespace {

// Under the list lock.
int SkipLocked(int sequence, std::vector<std::string>* skipped) {
  int count = 0;
  {
    std::lock_guard lock(g_m3u8Mutex);
    List* head = segments::GetTsListHead();
    for (int n = TsSequence.load(); n < sequence; ++n) {
      List probe;
      const std::string name = "lumivexa" + std::to_string(n) + ".ts";
      name.copy(probe.name, sizeof probe.name - 1);  // a number never makes it longer than the field
      if (segments::List_Search(0, head, &probe) && probe.hold == 0) head = segments::List_Delete(head, probe.number);
      if (skipped) skipped->push_back(probe.name);
      ++count;
    }
    segments::SetTsListHead(head);
    if (count > 0) {
      TsSequence.store(sequence);
      BIGMessage("----SkipToSequence ---- TsSequence = %d skipped %d\n", sequence, count);
    }
  }
  return count;
}

}  // namespace

int SkipToSequence(int sequence, std::vector<std::string>* skipped) {
  // The list lock first, as the playlist step takes them.
  segments::Lock_List();
  const int count = SkipLocked(sequence, skipped);
  segments::UnLock_List();
  segments::NotifyListChanged();
  return count;
}

int SkipQueuedSegments(std::vector<std::string>* skipped) {
  segments::Lock_List();
  int last = -1;
  for (const List* n = segments::GetTsListHead(); n; n = n->next) {
    int number = 0;
    if (n->hold == 0 && std::sscanf(n->name, "lumivexa%d.ts", &number) == 1 && number > last) last = number;
  }
  const int count = last >= 0 ? SkipLocked(last + 1, skipped) : 0;
  segments::UnLock_List();
  segments::NotifyListChanged();
  return count;
}

void ServerInitM3U8(int sequence, int duration, int sendFirst) {
  std::lock_guard lock(g_m3u8Mutex);
  if (g_segmenterReset) {
    Set_HttpServer_State(HTTP_SERVER_NORMAL);
    BIGMessage("----InitM3U8 ---- the segmenter's numbering stays: TsSequence = %d TsSendFirst = %d\n",
               TsSequence.load(), TsSendFirst.load());
    return;
  }
  InitM3U8Locked(sequence, duration, sendFirst);
}

void EndM3U8Run() {
  std::lock_guard lock(g_m3u8Mutex);
  g_segmenterReset = false;
}

int GetTsSequence() { return TsSequence.load(); }
int GetTsSegmentDuration() { return TsSegmentDuration.load(); }
int GetTsSendFirst() { return TsSendFirst.load(); }
int EntryPlaylistRequests() { return g_entryRequests.load(); }

void SkipTsSequenceTo(int sequence) {
  std::lock_guard lock(g_m3u8Mutex);
  if (TsSequence.load() < sequence) TsSequence.store(sequence);
}

bool PlaylistStep(HttpConnection* conn) {
  g_entryRequests.fetch_add(1);
  segments::Store().EntryReaderSeen();
  const std::string filePath = ServerRoot() + "/" + M3U8FilePath;
  int waits = 0;
  for (;;) {
    {
      std::lock_guard lock(g_m3u8Mutex);
      if (TsSendFirst.load()) {
        BIGMessage("----------firsttime send index.m3u8\n");
        TsSendFirst.store(0);
        break;
      }
    }
    segments::ResetListChanged();
    segments::Lock_List();
    List* head = segments::GetTsListHead();
    if (segments::List_Length(head) < 2) {
      segments::UnLock_List();
      Set_HttpServer_State(HTTP_SERVER_PLAYLIST_WAITING);
      if (!ServerLoopRunning()) return false;
      if (!WaitForSegmentList(conn ? conn->sock : -1)) {
        BIGMessage("----------the player left while its playlist waited\n");
        return false;
      }
      if (!ServerLoopRunning()) return false;
      ++waits;
      continue;
    }
    Set_HttpServer_State(HTTP_SERVER_NORMAL);
    unsigned sequence, duration;
    {
      std::lock_guard lock(g_m3u8Mutex);
      sequence = static_cast<unsigned>(TsSequence.load());
      duration = static_cast<unsigned>(TsSegmentDuration.load());
      TsSequence.store(static_cast<int>(sequence + 1));
    }
    const std::string text = FormatPlaylist(sequence, duration, ServerPort());
    ::unlink(filePath.c_str());
    std::FILE* f = std::fopen(filePath.c_str(), "w");
    List probe;
    std::snprintf(probe.name, sizeof probe.name, "lumivexa%u.ts", sequence);
    if (segments::List_Search(0, head, &probe) && probe.hold == 0)
      segments::SetTsListHead(segments::List_Delete(head, probe.number));
    if (f) {
      ::fchmod(fileno(f), 0600);
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    segments::UnLock_List();
    segments::Store().EntryAnnounced(static_cast<int>(sequence));
    break;
  }
  if (std::FILE* f = std::fopen(filePath.c_str(), "r")) {
    char text[1025];
    const std::size_t n = std::fread(text, 1, 1024, f);
    text[n] = '\0';
    std::fclose(f);
    BIGMessage("m3u8 file txt :\n%s nWileCount = %d\n", text, waits);
  }
  return true;
}

}  // namespace httpserver
