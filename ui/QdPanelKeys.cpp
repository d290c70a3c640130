/*
 * Holds the key tables of the tool bar and the remote panels as compile-time constants and hands
 * them out as spans or references. The TV panel and the first AV page are filled by functions that
 * share the ten digit rectangles and texts; the other tables are written out. Within each remote
 * table a key's tag is the first tag plus its index, so the order of the entries matters as much
 * as their contents.
 */
#include "ui/QdPanelKeys.h"

#include <array>

namespace ui {
namespace {

// Full screen and source are narrower than the stop key, which leaves the record key
// room beside them.
constexpr std::array<QdKey, 3> kToolBar{{
    {0x2001, {0, 0, 45, 60}, Glyph::FullScreen, "", "strKeyFullScreen"},
    {0x2002, {45, 0, 45, 60}, Glyph::Source, "", "strKeySwitchSource"},
    {0x2003, {236, 0, 33, 60}, Glyph::Stop, "", "strKeyStopLogOut"},
}};
// Kept out of kToolBar because its button index is 8, after the five volume buttons at 3 to 7. It
// fills x 90 to 136, from the right edge of the source key (45 + 45) to the left edge of the
// volume buttons.
constexpr QdKey kRecordKey{kToolBarRecord, kRecordButtonRect, Glyph::Record, "", "strKeyRecord"};
constexpr QdKey kPauseKey{kToolBarPausePlay, kPauseButtonRect, Glyph::Pause, "", "strKeyPause"};

// The digit keys of both the TV panel and the first AV page, as a phone keypad.
constexpr std::array<QRect, 10> kDigitRects{{
    {69, 2, 67, 53},
    {1, 167, 67, 51},
    {69, 167, 67, 51},
    {136, 167, 67, 51},
    {1, 113, 67, 51},
    {69, 113, 67, 51},
    {136, 113, 67, 51},
    {1, 59, 67, 51},
    {69, 59, 67, 51},
    {136, 59, 67, 51},
}};

// Entry d goes with entry d of kDigitRects. QdKey stores the bare pointer, which stays valid
// because string literals live as long as the program.
constexpr std::array<const char*, 10> kDigitTexts{{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}};

constexpr std::array<QdKey, 15> MakeTv() {
  std::array<QdKey, 15> keys{};
  for (int d = 0; d < 10; ++d) {
    // Digit 0 gets tag 0x3001 and digit 9 gets 0x300A; the next key goes on at 0x300B.
    keys[d] = {0x3001 + d, kDigitRects[d], Glyph::Text, kDigitTexts[d], "strKeyChannelDigit"};
  }
  keys[10] = {0x300B, {1, 2, 67, 53}, Glyph::Text, "100", "strKeyHundred"};
  keys[11] = {0x300C, {136, 2, 67, 53}, Glyph::Return, "", "strKeyPreviousChannel"};
  // The larger y is the upper key: in a panel 276 high, toQtRect puts its top at 276 - 84 - 81 =
  // 111 and that of channel down at 276 - 2 - 81 = 193.
  keys[12] = {0x300D, {203, 84, 67, 81}, Glyph::Up, "CH", "strKeyChannelUp"};
  keys[13] = {0x300E, {203, 2, 67, 81}, Glyph::Down, "CH", "strKeyChannelDown"};
  keys[14] = {0x300F, {203, 167, 67, 51}, Glyph::Settings, "", "strKeySettings"};
  return keys;
}

// Places its first 14 keys as MakeTv() does; the page key then takes index 14 and moves settings
// to 15, tag 0x4010.
constexpr std::array<QdKey, 16> MakeAv1() {
  std::array<QdKey, 16> keys{};
  for (int d = 0; d < 10; ++d) {
    keys[d] = {0x4001 + d, kDigitRects[d], Glyph::Text, kDigitTexts[d], "strKeyRemoteDigit"};
  }
  keys[10] = {0x400B, {1, 2, 67, 53}, Glyph::Text, "-/--", "strKeyRemoteDigitCount"};
  keys[11] = {0x400C, {136, 2, 67, 53}, Glyph::Return, "", "strKeyRemoteBack"};
  keys[12] = {0x400D, {203, 84, 67, 81}, Glyph::Up, "CH", "strKeyRemoteChannelUp"};
  keys[13] = {0x400E, {203, 2, 67, 81}, Glyph::Down, "CH", "strKeyRemoteChannelDown"};
  keys[14] = {0x400F, {10, 230, 67, 51}, Glyph::PageNext, "2", "strKeyRemoteMore"};
  keys[15] = {0x4010, {203, 167, 67, 51}, Glyph::Settings, "", "strKeySettings"};
  return keys;
}

constexpr std::array<QdKey, 15> kTv = MakeTv();
constexpr std::array<QdKey, 16> kAv1 = MakeAv1();

// Two direction pads and two rows of keys below them.
constexpr std::array<QdKey, 18> kAv2{{
    {0x401E, {53, 182, 32, 30}, Glyph::ArrowUp, "", "strKeyRemoteUp"},
    {0x401F, {53, 100, 32, 30}, Glyph::ArrowDown, "", "strKeyRemoteDown"},
    {0x4020, {53, 138, 32, 30}, Glyph::Ok, "OK", "strKeyRemoteOk"},
    {0x4021, {12, 138, 32, 30}, Glyph::ArrowLeft, "", "strKeyRemoteLeft"},
    {0x4022, {97, 138, 32, 30}, Glyph::ArrowRight, "", "strKeyRemoteRight"},
    {0x4023, {188, 182, 32, 30}, Glyph::Text, "P+", "strKeyRemoteProgUp"},
    {0x4024, {188, 138, 32, 30}, Glyph::Text, "MUTE", "strKeyRemoteMute"},
    {0x4025, {188, 100, 32, 30}, Glyph::Text, "P-", "strKeyRemoteProgDown"},
    {0x4026, {144, 138, 32, 30}, Glyph::Text, "V-", "strKeyRemoteVolDown"},
    {0x4027, {227, 138, 32, 30}, Glyph::Text, "V+", "strKeyRemoteVolUp"},
    {0x4028, {13, 52, 50, 35}, Glyph::Text, "MENU", "strKeyRemoteMenu"},
    {0x4029, {78, 52, 50, 35}, Glyph::Text, "EXIT", "strKeyRemoteExit"},
    {0x402A, {142, 52, 50, 35}, Glyph::Text, "INFO", "strKeyRemoteInfo"},
    {0x402B, {206, 52, 50, 35}, Glyph::Text, "EPG", "strKeyRemoteGuide"},
    {0x402C, {13, 9, 50, 35}, Glyph::Text, "TV/R", "strKeyRemoteTvRadio"},
    {0x402D, {78, 9, 50, 35}, Glyph::Text, "FAV", "strKeyRemoteFav"},
    {0x402E, {142, 9, 117, 35}, Glyph::Text, "ENTER", "strKeyRemoteEnter"},
    {0x402F, {10, 230, 67, 51}, Glyph::PageBack, "1", "strKeyRemoteFirstPage"},
}};

}  // namespace

// The spans and references point into constants of static storage, so callers may keep them for
// the whole run.
std::span<const QdKey> toolBarKeys() { return kToolBar; }
const QdKey& toolBarRecordKey() { return kRecordKey; }
const QdKey& toolBarPauseKey() { return kPauseKey; }
std::span<const QdKey> tvPanelKeys() { return kTv; }
std::span<const QdKey> av1PanelKeys() { return kAv1; }
std::span<const QdKey> av2PanelKeys() { return kAv2; }

}  // namespace ui
