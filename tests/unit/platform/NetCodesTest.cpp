/*
 * Checks how a network code is written out as a line, and how a posted code reaches its observer.
 * PostNetMessage runs on a worker thread, the code waits in the process-wide main queue, and the
 * observer is called once the test pumps that queue.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Net/NetCodes.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"

namespace {

TEST(NetCodes, NamesAndLines) {
  struct Case {
    int code;
    const char* line;
  } cases[] = {
      {0x2000, "0x2000 NET_LOGIN_OK"},
      {0x1002, "0x1002 NET_LINK_FAILED"},
      {0x0507003F, "0x507003F VCP_BOXREC_SEND_REMIND"},
      {0x080F003F, "0x80F003F VCP_OTHER_NOTICE_FORCE_LOGOUT"},
      {0xDF8069, "0xDF8069 NET_CMS_DEVICE_OFFLINE"},
      {0xED1C, "0xED1C NET_VESK_MSG2"},
      {0, "0x0 none"},
      {0x2039, "0x2039"},
      {-1, "0xFFFFFFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The number is unpadded upper-case hex, so 0x0507003F loses its leading zero. A code without
    // a name, such as 0x2039, gives the number alone, and -1 shows its 32-bit pattern.
    EXPECT_EQ(NetCodeLine(c.code), c.line);
  }
}

TEST(NetCodes, PostedCodesArriveOnTheMainThreadInEachThreadsOrder) {
  auto& queue = Platform::MainQueue::Instance();
  queue.Clear();
  std::vector<int> got;
  auto token =
      Platform::NotificationCenter::Instance().AddObserver(kNetMessageHandle, [&](const std::string& key, int value) {
        EXPECT_EQ(key, kNetMessageKey);
        got.push_back(value);
      });
  // One receive pass producing two codes, the second above 16 bits.
  std::thread([] {
    PostNetMessage(NET_LOGIN_OK);
    PostNetMessage(VCP_BOXREC_SEND_REMIND);
    PostNetMessage(0x7777);  // not in the table: still delivered, the interface ignores it
  }).join();
  // The join means all three posts are done, so an empty list shows that posting alone delivers
  // nothing.
  EXPECT_TRUE(got.empty());
  queue.Pump();
  // The observer holds a reference to the local got, so it has to leave the shared centre before
  // the test returns.
  Platform::NotificationCenter::Instance().RemoveObserver(token);
  EXPECT_EQ(got, (std::vector<int>{NET_LOGIN_OK, VCP_BOXREC_SEND_REMIND, 0x7777}));
}

}  // namespace
