// The segment list: newest first with the sentinel last, insertion after an existing
// key, removal, search and update by number or by name, and the facade's free.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HttpServer/HttpSvrInterface.h"
#include "Segments/SegmentList.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace segments;

// Checks the segment list functions on small hand-built lists, then the same operations through
// HttpSvrInterface. Node makes a detached heap node that a test links with List_Insert or uses
// alone as a one-node list, and Numbers flattens a list so that its order can be compared as a
// vector. Insertion and deletion return the head, which may have changed, so the tests carry on
// with the returned pointer. Tests that check printed text create a LogCapture before the calls
// that print.
List* Node(int number, const char* name, int hold = 0, int duration = 2) {
  auto* node = new List;
  node->number = number;
  node->hold = hold;
  node->duration = duration;
  std::snprintf(node->name, sizeof node->name, "%s", name);
  return node;
}

// Follows next until null, so a list built on Create_List ends in the sentinel's 0, and a null
// head gives an empty vector.
std::vector<int> Numbers(const List* head) {
  std::vector<int> out;
  for (const List* p = head; p; p = p->next) out.push_back(p->number);
  return out;
}

// A list the way the segmenter builds it: sentinel, then nodes 4, 5, 6 in front.
List* SegmenterList() {
  List* head = Create_List();
  for (int n = 4; n <= 6; ++n) {
    // For n = 4 this gives lumivexa10003.ts, 16 characters, which fits the 20-byte name with its
    // terminator.
    const std::string name = "lumivexa" + std::to_string(9999 + n) + ".ts";
    // The key is the new node's own number, which no node carries yet, so each node becomes the
    // new head.
    head = List_Insert(head, Node(n, name.c_str()), n);
  }
  return head;
}

TEST(SegmentList, TheSentinelIsEmptyAndNewNodesGoInFront) {
  List* head = Create_List();
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->number, 0);
  EXPECT_EQ(head->hold, 0);
  EXPECT_EQ(head->name[0], '\0');
  EXPECT_EQ(head->next, nullptr);
  Free_List(head);

  head = SegmenterList();
  EXPECT_EQ(Numbers(head), (std::vector<int>{6, 5, 4, 0}));
  // The length counts the sentinel: three segments and one sentinel make 4.
  EXPECT_EQ(List_Length(head), 4);
  EXPECT_EQ(List_Length(nullptr), 0);
  // A key that a node carries puts the new node right after it; the head stays.
  List* same = List_Insert(head, Node(7, "x.ts"), 5);
  EXPECT_EQ(same, head);
  EXPECT_EQ(Numbers(head), (std::vector<int>{6, 5, 7, 4, 0}));
  // With no list at all, the node itself becomes the head and no sentinel is added.
  List* empty = List_Insert(nullptr, Node(9, "y.ts"), 9);
  EXPECT_EQ(Numbers(empty), (std::vector<int>{9}));
  Free_List(empty);
  Free_List(head);
}

TEST(SegmentList, DeleteFreesTheFirstMatchAndReportsAnUnknownKey) {
  testsupport::LogCapture log;
  List* only = Node(3, "a.ts");
  // Deleting the only node leaves null, so nothing remains to free here.
  EXPECT_EQ(List_Delete(only, 3), nullptr);

  List* head = SegmenterList();
  head = List_Delete(head, 6);  // the head
  EXPECT_EQ(Numbers(head), (std::vector<int>{5, 4, 0}));
  head = List_Delete(head, 4);  // inside
  EXPECT_EQ(Numbers(head), (std::vector<int>{5, 0}));
  // Checked before the miss below, so the single captured line can only come from key 42.
  EXPECT_FALSE(log.Contains("Not Found!"));
  EXPECT_EQ(List_Delete(head, 42), head);
  EXPECT_EQ(Numbers(head), (std::vector<int>{5, 0}));
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].stream, Platform::LogStream::Out);
  EXPECT_EQ(lines[0].text, "Not Found!\n");
  Free_List(head);
}

TEST(SegmentList, SearchByNumberCopiesTheNameAndByNameFillsTheRest) {
  testsupport::LogCapture log;
  List* head = SegmenterList();
  head = List_Insert(head, Node(8, "Held.TS", 1, 3), 8);

  List probe;
  // A nonzero first argument selects by number; 0 makes the search use the probe's name.
  EXPECT_EQ(List_Search(5, head, &probe), 1);
  EXPECT_EQ(probe.number, 5);
  EXPECT_STREQ(probe.name, "lumivexa10004.ts");
  EXPECT_TRUE(log.Contains("SearchNode Data Number:5 DataName:lumivexa10004.ts\n"));

  List byName;
  // The stored name is "Held.TS", so this match depends on ignoring case.
  std::snprintf(byName.name, sizeof byName.name, "held.ts");
  EXPECT_EQ(List_Search(0, head, &byName), 1);
  EXPECT_EQ(byName.number, 8);
  EXPECT_EQ(byName.hold, 1);
  EXPECT_EQ(byName.duration, 3);
  EXPECT_STREQ(byName.name, "held.ts") << "a search by name keeps the probe's name";

  List missing;
  // A recognisable number shows that a failed search leaves the probe untouched.
  missing.number = 77;
  std::snprintf(missing.name, sizeof missing.name, "gone.ts");
  EXPECT_EQ(List_Search(0, head, &missing), 0);
  EXPECT_EQ(List_Search(99, head, &missing), 0);
  EXPECT_EQ(missing.number, 77);
  Free_List(head);
}

TEST(SegmentList, UpdateByNumberRenamesAndByNameSetsHold) {
  testsupport::LogCapture log;
  List* head = SegmenterList();
  List source;
  source.number = 50;
  source.hold = 1;
  std::snprintf(source.name, sizeof source.name, "renamed.ts");
  // The 5 picks the node, while the source supplies its new number 50 and new name.
  EXPECT_EQ(List_Updata(5, head, &source), 1);
  EXPECT_EQ(Numbers(head), (std::vector<int>{6, 50, 4, 0}));
  EXPECT_EQ(head->next->hold, 0) << "an update by number leaves hold";
  EXPECT_TRUE(log.Contains("UpdataNode Data Number:50 DataName:renamed.ts\n"));

  List hold;
  hold.hold = 1;
  // Matches node 4, third from the head, despite the different case.
  std::snprintf(hold.name, sizeof hold.name, "LUMIVEXA10003.TS");
  EXPECT_EQ(List_Updata(0, head, &hold), 1);
  EXPECT_EQ(head->next->next->hold, 1);
  EXPECT_EQ(List_Updata(123, head, &hold), 0);
  Free_List(head);
}

TEST(SegmentList, PrintShowsPositionNumberAndName) {
  testsupport::LogCapture log;
  List* head = SegmenterList();
  Print_List(head);
  // The position counts from 0 at the head and is unrelated to the segment number; the sentinel is
  // printed too.
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                             "Node0 : Data Number:6 Data Name:lumivexa10005.ts\n",
                             "Node1 : Data Number:5 Data Name:lumivexa10004.ts\n",
                             "Node2 : Data Number:4 Data Name:lumivexa10003.ts\n",
                             "Node3 : Data Number:0 Data Name:\n",
                         }));
  // A name that fills all 20 bytes is never read past its end.
  List* full = Node(1, "");
  // Overwrites the terminator as well, since the snprintf in Node always keeps a byte for it.
  for (char& c : full->name) c = 'n';
  log.Clear();
  Print_List(full);
  EXPECT_EQ(log.Texts().at(0), "Node0 : Data Number:1 Data Name:" + std::string(20, 'n') + "\n");
  Free_List(full);
  Free_List(head);
}

TEST(SegmentList, FacadeFreeUnpublishesThePublishedHead) {
  HttpSvrInterface http;
  List* head = http.CreateList(nullptr);
  http.SetListHead(head);
  // Reading the head, inserting and publishing the new head stay under one lock, so no other
  // holder of the lock sees a half-finished change.
  http.LockList();
  head = http.ListInsert(http.GetListHead(), Node(4, "lumivexa10003.ts"), 4);
  http.SetListHead(head);
  http.UnLockList();
  EXPECT_EQ(http.ListLength(http.GetListHead()), 2);
  // The segmenter's end: read the head under the lock, free it after.
  http.LockList();
  List* last = http.GetListHead();
  http.UnLockList();
  http.FreeList(last);
  EXPECT_EQ(http.GetListHead(), nullptr);
  // Also from a thread that holds the list lock.
  List* other = http.CreateList(nullptr);
  http.SetListHead(other);
  // The free must return although the calling thread already holds the lock.
  http.LockList();
  http.FreeList(other);
  http.UnLockList();
  EXPECT_EQ(http.GetListHead(), nullptr);
}

}  // namespace
