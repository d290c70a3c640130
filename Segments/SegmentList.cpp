/*
 * Keeps a linked list of finished segments, newest first, and drops the backlog when nobody takes
 * it. Inserting or deleting may change the first node, so a caller takes the list lock, loads the
 * published head, changes the list and stores the returned head before unlocking. List_DropStale
 * leaves the head in place and sees to the files of the nodes it removes. A wake event beside the
 * list tells a waiting request to look again.
 */
#include "Segments/SegmentList.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Log.h"
#include "Platform/WakeEvent.h"
#include "Segments/SegmentNames.h"
#include "Segments/SegmentStore.h"

namespace segments {
namespace {

// Recursive, so a thread that already holds it can call Create_List, which locks again; each
// Lock_List needs its own UnLock_List.
std::recursive_mutex g_listLock;
// The atomic covers the pointer alone: following it without the list lock could reach a node that
// has been freed.
std::atomic<List*> TsListHead{nullptr};
// Segments were dropped for want of a player (under the list lock).
bool g_unwatched = false;

Platform::WakeEvent& ListChanged() {
  static Platform::WakeEvent event;
  return event;
}

// A node's name may lack its terminator when a caller filled all 20 bytes.
int NameLength(const List* node) { return static_cast<int>(strnlen(node->name, sizeof node->name)); }

bool SameName(const List* a, const List* b) { return strncasecmp(a->name, b->name, sizeof a->name) == 0; }

}  // namespace

List* Create_List() {
  std::lock_guard lock(g_listLock);
  g_unwatched = false;  // a new run
  return new (std::nothrow) List{};
}

void Free_List(List* head) {
  while (head) {
    List* next = head->next;
    delete head;
    head = next;
  }
}

List* List_Insert(List* head, List* node, int key) {
  if (!node) return head;
  for (List* p = head; p; p = p->next) {
    if (p->number == key) {
      node->next = p->next;
      p->next = node;
      return head;
    }
  }
  node->next = head;
  return node;
}

List* List_Delete(List* head, int key) {
  List* previous = nullptr;
  for (List* p = head; p; previous = p, p = p->next) {
    if (p->number != key) continue;
    List* rest = p->next;
    delete p;
    if (!previous) return rest;
    previous->next = rest;
    return head;
  }
  Platform::LogTo(Platform::LogStream::Out, "Not Found!\n");
  return head;
}

int List_Search(int key, List* head, List* probe) {
  if (!probe) return 0;
  for (List* p = head; p; p = p->next) {
    if (key != 0) {
      if (p->number != key) continue;
      probe->number = p->number;
      probe->hold = p->hold;
      std::memcpy(probe->name, p->name, sizeof probe->name);
      Platform::LogTo(Platform::LogStream::Out, "SearchNode Data Number:%d DataName:%.*s\n", probe->number,
                      NameLength(probe), probe->name);
      return 1;
    }
    if (SameName(p, probe)) {
      probe->number = p->number;
      probe->hold = p->hold;
      probe->duration = p->duration;
      return 1;
    }
  }
  return 0;
}

int List_Updata(int key, List* head, const List* source) {
  if (!source) return 0;
  for (List* p = head; p; p = p->next) {
    if (key != 0) {
      if (p->number != key) continue;
      // Duration, hold and next keep their values, so the node stays in its place even under a new
      // number.
      p->number = source->number;
      std::memcpy(p->name, source->name, sizeof p->name);
      Platform::LogTo(Platform::LogStream::Out, "UpdataNode Data Number:%d DataName:%.*s\n", source->number,
                      NameLength(source), source->name);
      return 1;
    }
    if (SameName(p, source)) {
      p->hold = source->hold;
      return 1;
    }
  }
  return 0;
}

int List_DropStale(List* head, int keepSeconds, const std::string& dir, int* newest) {
  *newest = 0;
  if (!head || !head->next) return 0;  // nothing but the sentinel
  if (!head->next->next) {
    g_unwatched = false;  // the player took every segment before this one
    return 0;
  }
  int waiting = 0;
  // The sentinel is left out but the newest node counts: with keepSeconds 30, three 10 s segments
  // make 30 and stay, a fourth makes 40 and the three older ones go.
  for (const List* p = head; p->next; p = p->next) waiting += p->duration;
  if (!g_unwatched && waiting <= keepSeconds) return 0;
  if (!g_unwatched) {
    Platform::Log("segment list: %d s wait unserved; the older segments go until a player comes\n", waiting);
  }
  // Once set, the total no longer matters: the next insertion that finds an older segment still
  // waiting drops it at once.
  g_unwatched = true;
  int dropped = 0;
  std::vector<std::string> names;
  // Unlinks behind head until just the sentinel follows, so the published head pointer stays
  // valid.
  while (head->next && head->next->next) {
    List* stale = head->next;
    head->next = stale->next;
    const std::string name(stale->name, static_cast<std::size_t>(NameLength(stale)));
    // A name with a slash could lead outside dir, so its node goes but no file is touched.
    if (!name.empty() && name.find('/') == std::string::npos) {
      // With the store running for dir, the names are collected and handed over in one call after
      // the loop; otherwise the file is unlinked here.
      if (segments::Store().Running(dir)) {
        names.push_back(name);
      } else {
        ::unlink((std::filesystem::path(dir) / name).c_str());
      }
    }
    delete stale;
    ++dropped;
  }
  segments::Store().EntryDropped(names);
  if (const std::optional<int> n =
          SegmentNumber(std::string_view(head->name, strnlen(head->name, sizeof head->name)))) {
    *newest = *n;
  }
  return dropped;
}

int List_Length(const List* head) {
  int n = 0;
  for (const List* p = head; p; p = p->next) ++n;
  return n;
}

void Print_List(const List* head) {
  int i = 0;
  for (const List* p = head; p; p = p->next, ++i) {
    Platform::LogTo(Platform::LogStream::Out, "Node%d : Data Number:%d Data Name:%.*s\n", i, p->number, NameLength(p),
                    p->name);
  }
}

void Lock_List() { g_listLock.lock(); }
void UnLock_List() { g_listLock.unlock(); }

List* GetTsListHead() { return TsListHead.load(); }
void SetTsListHead(List* head) { TsListHead.store(head); }

void NotifyListChanged() { ListChanged().Signal(); }
int ListChangedFd() { return ListChanged().Fd(); }
// Reset first, then read the list: a signal arriving between a read and a later reset would be
// lost.
void ResetListChanged() { ListChanged().Reset(); }

}  // namespace segments
