#pragma once
#include <string>

// The segment list of the one-entry playlist, shared by the segmenter (which inserts a
// node per finished segment) and the HTTP server (which announces and removes them). Newest first, with a sentinel
// node (number 0) last. The list functions do not lock; their callers take the list lock.

// One announced segment. The list owns a node from its insertion on; nodes are made with
// new (the list frees them with delete).
struct List {
  int number = 0;      // the segment's ordinal (key)
  int hold = 0;        // 0: removed when announced; non-zero: stays
  int duration = 0;    // seconds
  char name[20] = {};  // file name, NUL-terminated, compared without regard to case
  List* next = nullptr;
};

namespace segments {

// A sentinel node (number 0, hold 0, empty name), or nullptr when out of memory.
List* Create_List();
// Frees every node from head on.
void Free_List(List* head);
// Links node right after the first node numbered key and returns head; when no node has
// that number, node becomes the new head and is returned.
List* List_Insert(List* head, List* node, int key);
// Removes and frees the first node numbered key and returns the remaining list's head;
// prints "Not Found!" and returns head unchanged when there is none.
List* List_Delete(List* head, int key);
// key != 0: the first node numbered key gives the probe its number, hold and name.
// key 0: the first node whose name equals the probe's (ignoring case) gives the probe its
// number, hold and duration. 1 when found, else 0 (probe untouched).
int List_Search(int key, List* head, List* probe);
// key != 0: the first node numbered key takes the source's number and name.
// key 0: the first node named like the source takes its hold. 1 when changed, else 0.
int List_Updata(int key, List* head, const List* source);
// Called after each insertion. When what waits unserved (every node but the sentinel)
// lasts more than keepSeconds, nobody is watching: all of it but the newest node goes,
// each file (its name under dir) with its node (through the store), and *newest is set to
// the newest segment's number (the next announcement moves on to it; 0: none dropped). From then on every insertion
// does the same, until one finds no older node waiting (a player took it), so that the directory stays bounded while
// the stream is not watched and a player coming later starts at the live edge. The caller holds the list lock; the head
// (the newest node) stays. Segments dropped.
int List_DropStale(List* head, int keepSeconds, const std::string& dir, int* newest);
// Nodes from head on (0 for none).
int List_Length(const List* head);
// Prints every node: position, number, name.
void Print_List(const List* head);

// The list lock guarding TsListHead and every node reachable from it. It may be taken
// again by the thread that holds it.
void Lock_List();
void UnLock_List();

// TsListHead: the published head of the segment list.
List* GetTsListHead();
void SetTsListHead(List* head);

// Wakes a playlist request that waits for the list (the segmenter published a segment).
void NotifyListChanged();
// The descriptor a waiting playlist request polls; readable after NotifyListChanged.
int ListChangedFd();
// Clears the wake-up before the list is looked at again.
void ResetListChanged();

}  // namespace segments
