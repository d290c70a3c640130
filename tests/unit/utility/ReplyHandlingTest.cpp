// What each routine makes of a reply that passed the head check, without sockets.
#include <gtest/gtest.h>

#include "Utility/CmsProtocol.h"
#include "Utility/SboxProtocol.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace utility;

// Both parts must match, since the result is meant to be read only when the verdict is Finish.
// Replies that end otherwise are tested on their kind alone.
bool Finished(const ReplyVerdict& v, int result) { return v.kind == ReplyVerdict::Finish && v.result == result; }

TEST(ReplyHandlingTest, CmsLoginCodes) {
  testsupport::LogCapture log;
  struct Case {
    std::int32_t type;
    int result;
    const char* line;
  };
  // Acceptance becomes 1, while each refusal is returned as its own message code, so a caller can
  // tell the reasons apart without reading the log.
  for (const Case& c : {Case{kCmsAccepted, 1, "[CmsUsrReq]LinkCmsServer Connect Cms Successful! "},
                        Case{kCmsPasswordWrong, kCmsPasswordWrong, "[Error]LinkCmsServer the Password Error!"},
                        Case{kCmsSnUnregistered, kCmsSnUnregistered, "[Error]LinkCmsServer SN isn't regedit Error!"},
                        Case{kCmsServiceMoved, kCmsServiceMoved, "[Error]LinkCmsServer Service changed!"},
                        Case{kCmsUserTypeWrong, kCmsUserTypeWrong, "[Error]LinkCmsServer User Type Error!"},
                        Case{kCmsNoRelayLeft, kCmsNoRelayLeft, "[Error]LinkCmsServer Allocation Server is Over!"},
                        Case{kCmsAccountExpired, kCmsAccountExpired, "[Error]Count is maturitied!"}}) {
    CmsMessage m;
    m.MsgType = c.type;
    EXPECT_TRUE(Finished(LinkCmsReply(m), c.result)) << c.type;
    // The capture spans the whole loop and still holds the lines of earlier cases. The check works
    // because each case expects a different line.
    EXPECT_TRUE(log.Contains(c.line)) << c.line;
  }
  CmsMessage other;
  other.MsgType = kCmsAckReceived;  // known elsewhere, not to a login
  EXPECT_EQ(LinkCmsReply(other).kind, ReplyVerdict::Unknown);
}

TEST(ReplyHandlingTest, RelayLookupReplies) {
  testsupport::LogCapture log;
  RelayMessage found;
  found.MsgType = kRelayFound;
  // Twelve characters leave no room for a terminator, so the name must be read by the field's
  // length.
  SetField(found.name, "ABCDEFGHIJKL");  // fills its field
  SetField(found.boxIp, "192.168.100.200");
  found.rtspPort = 554;
  found.accessKind = kAccessKind61;
  RelayFound out;
  EXPECT_TRUE(Finished(RelayLookupReply(found, false, &out), 1));
  EXPECT_EQ(out.deviceName, "ABCDEFGHIJKL");
  EXPECT_EQ(out.boxIp, "192.168.100.200");
  EXPECT_EQ(out.rtspPort, 554);
  EXPECT_EQ(out.accessKind, kAccessKind61);

  // A copy of the good reply with only the name emptied, so the missing name alone turns a found
  // device into Unknown.
  RelayMessage nameless = found;
  SetField(nameless.name, "");
  EXPECT_EQ(RelayLookupReply(nameless, false, &out).kind, ReplyVerdict::Unknown);

  struct Case {
    std::int32_t type;
    int main;
  };
  // The main server's refusals keep their reasons as -2, -3 and -4. From the backup the same three
  // all become -1.
  for (const Case& c : {Case{kRelayDeviceNotFound, -2}, Case{kRelayServiceOff, -3}, Case{kRelayNoFreeDevice, -4}}) {
    RelayMessage m;
    m.MsgType = c.type;
    m.accessKind = kAccessKind60;
    RelayFound f;
    EXPECT_TRUE(Finished(RelayLookupReply(m, false, &f), c.main)) << c.type;
    EXPECT_TRUE(Finished(RelayLookupReply(m, true, &f), -1)) << c.type;  // heard from the backup
    // The access kind is set in all three replies, yet it counts as given only when no device is
    // free. The reply's type decides, not whether the field is filled.
    EXPECT_EQ(f.kindGiven, c.type == kRelayNoFreeDevice);
  }
}

TEST(ReplyHandlingTest, AccessKindOfALookup) {
  struct Case {
    int request, caller, sent;
  };
  // An attest request takes the caller's kind only when that is kAccessKind60 or kAccessKind61,
  // and otherwise stays as it is. An allocation request becomes kAccessKind61 even for a
  // kAccessKind60 caller. A value outside the table, such as 12345, passes through unchanged.
  for (const Case& c :
       {Case{kAccessAttest, kAccessKind60, kAccessKind60}, Case{kAccessAttest, kAccessKind61, kAccessKind61},
        Case{kAccessAttest, 0, kAccessAttest}, Case{kAccessAttest, kAccessAllocation, kAccessAttest},
        Case{kAccessKindCF, 0, kAccessKind60}, Case{kAccessAllocation, kAccessKind60, kAccessKind61},
        Case{kAccessKind60, 0, kAccessKind60}, Case{12345, kAccessKind61, 12345}}) {
    // The hex setting affects only this failure message, where 12345 would appear as 3039.
    EXPECT_EQ(DerivedAccessKind(c.request, c.caller), c.sent) << std::hex << c.request << " " << c.caller;
  }
}

TEST(ReplyHandlingTest, AcknowledgementReplies) {
  testsupport::LogCapture log;
  CmsMessage again;
  again.MsgType = kCmsAckAccepted;
  // Both servers get the address that the calls below pass as the failed one.
  SetField(again.attestIp, "10.0.0.2");
  SetField(again.allocIp, "10.0.0.2");
  // Mode 1 hearing the failed allocation server named again has nothing better.
  EXPECT_TRUE(Finished(AckReply(again, 1, "10.0.0.2", "", 0), -3));
  // The same address in mode 0, or another address in mode 1, is a plain success. Only the two
  // conditions together give -3.
  EXPECT_TRUE(Finished(AckReply(again, 0, "10.0.0.2", "", 0), 1));
  EXPECT_TRUE(Finished(AckReply(again, 1, "10.0.0.9", "", 0), 1));
  CmsMessage m;
  m.MsgType = kCmsAckReceived;
  EXPECT_TRUE(Finished(AckReply(m, 1, "", "", 0), -2));
  m.MsgType = kCmsNoRelayLeft;
  // The result -3 has two causes, no relay left or the failed server named again, so a caller
  // cannot tell them apart by the number.
  EXPECT_TRUE(Finished(AckReply(m, 1, "", "", 0), -3));
  m.MsgType = kCmsPasswordWrong;
  // A type that is not handled here asks for another try, where the login and directory handlers
  // would answer Unknown. The log shows the code in decimal, 14647306 being 0xDF800A, followed by
  // the sender's address and port.
  EXPECT_EQ(AckReply(m, 1, "", "127.0.0.5", 2409).kind, ReplyVerdict::Again);
  EXPECT_TRUE(log.Contains("[Error]AckP2PSvrStatue the MsgType Error 14647306 --[127.0.0.5:2409]!\n"));
}

TEST(ReplyHandlingTest, DirectoryAndPasswordReplies) {
  testsupport::LogCapture log;
  DirectoryMessage d;
  d.MsgType = kDirFound;
  // The backup address follows directly in the message, so reading past the 20 characters would
  // join the two.
  SetField(d.cmsMainIp, "11111111112222222222");  // 20 characters, no terminator
  SetField(d.cmsBackupIp, "10.0.0.8");
  std::string main, backup;
  EXPECT_TRUE(Finished(DirectoryReply(d, &main, &backup), 1));
  EXPECT_EQ(main, "11111111112222222222");
  EXPECT_EQ(backup, "10.0.0.8");
  d.MsgType = kDirUnregistered;
  EXPECT_TRUE(Finished(DirectoryReply(d, &main, &backup), -2));
  // A login's success code is not an answer to a directory request and must not be taken for one.
  d.MsgType = kCmsAccepted;
  EXPECT_EQ(DirectoryReply(d, &main, &backup).kind, ReplyVerdict::Unknown);

  // Success is returned as its own code too, so callers compare with kCmsPasswordChanged and not
  // with 1.
  for (std::int32_t code : {kCmsPasswordWrong, kCmsSnUnregistered, kCmsServiceMoved, kCmsUserTypeWrong,
                            kCmsPasswordChangeFailed, kCmsPasswordChanged}) {
    CmsMessage m;
    m.MsgType = code;
    EXPECT_TRUE(Finished(PasswordChangeReply(m), code)) << code;
  }
  CmsMessage m;
  m.MsgType = kCmsAccepted;
  EXPECT_EQ(PasswordChangeReply(m).kind, ReplyVerdict::Unknown);
}

TEST(ReplyHandlingTest, SboxInformationReplies) {
  // The flag is carried from reply to reply, so the order of these calls matters: the wait reply
  // has to set it before the next two can show it being kept and then cleared.
  bool wait = false;
  SboxMessage m;
  m.code = kSboxWait;
  EXPECT_EQ(SboxInfoReply(m, &wait).kind, ReplyVerdict::Again);
  EXPECT_TRUE(wait);
  m.code = 0;  // not a code at all: the note stays
  EXPECT_EQ(SboxInfoReply(m, &wait).kind, ReplyVerdict::Unknown);
  EXPECT_TRUE(wait);
  m.code = 60999;  // a code nobody knows clears it
  EXPECT_EQ(SboxInfoReply(m, &wait).kind, ReplyVerdict::Unknown);
  EXPECT_FALSE(wait);
  for (std::int32_t code : {kSboxSuccess, kSboxRefusedRelocate, kSboxRefused94, kSboxRefused95, kSboxRefused96,
                            kSboxRefused97, kSboxRefused100}) {
    m.code = code;
    EXPECT_TRUE(Finished(SboxInfoReply(m, &wait), code)) << code;
  }
  m.code = kSboxNoneAnswered;  // a local code, never an answer
  EXPECT_EQ(SboxInfoReply(m, &wait).kind, ReplyVerdict::Unknown);

  SboxMessage answer;
  // Sixteen characters fill the label, and the box password below likewise, so both must be copied
  // without relying on a terminator.
  SetField(answer.label, "LLLLLLLLLLLLLLLL");
  SetField(answer.boxIp, "10.1.1.1");
  SetField(answer.boxPassword, "pppppppppppppppp");
  answer.rtspPort = 8554;
  answer.tuner = 3;
  answer.channels[7] = 44;
  // Filling the answer's name makes an unwanted copy visible: the buffer's own name would then no
  // longer read as mine.
  answer.sboxName.fill('s');  // not taken from a reply
  SboxMessage buffer;
  SetField(buffer.sboxName, "mine");
  TakeSboxAnswer(answer, &buffer);
  EXPECT_EQ(FieldText(buffer.sboxName), "mine");
  EXPECT_EQ(FieldText(buffer.label), "LLLLLLLLLLLLLLLL");
  EXPECT_EQ(FieldText(buffer.boxPassword), "pppppppppppppppp");
  EXPECT_EQ(buffer.rtspPort, 8554);
  EXPECT_EQ(buffer.tuner, 3);
  EXPECT_EQ(buffer.channels[7], 44);
}

}  // namespace
