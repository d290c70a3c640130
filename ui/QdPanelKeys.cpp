#include "ui/QdPanelKeys.h"

#include <array>

namespace ui {
namespace {

// Full screen and source are narrower than the stop key, which leaves the record key
// room beside them.
constexpr std::array<QdKey, 3> kToolBar{{
    {0x2001, {0, 0, 45, 60}, Glyph::FullScreen, "", "Full screen"},
    {0x2002, {45, 0, 45, 60}, Glyph::Source, "", "Switch source"},
    {0x2003, {236, 0, 33, 60}, Glyph::Stop, "", "Stop and log out"},
}};
constexpr QdKey kRecordKey{kToolBarRecord, kRecordButtonRect, Glyph::Record, "", "Record"};
constexpr QdKey kPauseKey{kToolBarPausePlay, kPauseButtonRect, Glyph::Pause, "", "Pause"};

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

constexpr std::array<const char*, 10> kDigitTexts{{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}};
constexpr std::array<const char*, 10> kChannelDigitNames{
    {"Channel digit 0", "Channel digit 1", "Channel digit 2", "Channel digit 3", "Channel digit 4", "Channel digit 5",
     "Channel digit 6", "Channel digit 7", "Channel digit 8", "Channel digit 9"}};
constexpr std::array<const char*, 10> kRemoteDigitNames{
    {"Remote digit 0", "Remote digit 1", "Remote digit 2", "Remote digit 3", "Remote digit 4", "Remote digit 5",
     "Remote digit 6", "Remote digit 7", "Remote digit 8", "Remote digit 9"}};

constexpr std::array<QdKey, 15> MakeTv() {
  std::array<QdKey, 15> keys{};
  for (int d = 0; d < 10; ++d) {
    keys[d] = {0x3001 + d, kDigitRects[d], Glyph::Text, kDigitTexts[d], kChannelDigitNames[d]};
  }
  keys[10] = {0x300B, {1, 2, 67, 53}, Glyph::Text, "100", "Hundred"};
  keys[11] = {0x300C, {136, 2, 67, 53}, Glyph::Return, "", "Previous channel"};
  keys[12] = {0x300D, {203, 84, 67, 81}, Glyph::Up, "CH", "Channel up"};
  keys[13] = {0x300E, {203, 2, 67, 81}, Glyph::Down, "CH", "Channel down"};
  keys[14] = {0x300F, {203, 167, 67, 51}, Glyph::Settings, "", "Settings"};
  return keys;
}

constexpr std::array<QdKey, 16> MakeAv1() {
  std::array<QdKey, 16> keys{};
  for (int d = 0; d < 10; ++d) {
    keys[d] = {0x4001 + d, kDigitRects[d], Glyph::Text, kDigitTexts[d], kRemoteDigitNames[d]};
  }
  keys[10] = {0x400B, {1, 2, 67, 53}, Glyph::Text, "-/--", "Remote digit count"};
  keys[11] = {0x400C, {136, 2, 67, 53}, Glyph::Return, "", "Remote back"};
  keys[12] = {0x400D, {203, 84, 67, 81}, Glyph::Up, "CH", "Remote channel up"};
  keys[13] = {0x400E, {203, 2, 67, 81}, Glyph::Down, "CH", "Remote channel down"};
  keys[14] = {0x400F, {10, 230, 67, 51}, Glyph::PageNext, "2", "More remote keys"};
  keys[15] = {0x4010, {203, 167, 67, 51}, Glyph::Settings, "", "Settings"};
  return keys;
}

constexpr std::array<QdKey, 15> kTv = MakeTv();
constexpr std::array<QdKey, 16> kAv1 = MakeAv1();

// Two direction pads and two rows of keys below them.
constexpr std::array<QdKey, 18> kAv2{{
    {0x401E, {53, 182, 32, 30}, Glyph::ArrowUp, "", "Remote up"},
    {0x401F, {53, 100, 32, 30}, Glyph::ArrowDown, "", "Remote down"},
    {0x4020, {53, 138, 32, 30}, Glyph::Ok, "OK", "Remote OK"},
    {0x4021, {12, 138, 32, 30}, Glyph::ArrowLeft, "", "Remote left"},
    {0x4022, {97, 138, 32, 30}, Glyph::ArrowRight, "", "Remote right"},
    {0x4023, {188, 182, 32, 30}, Glyph::Text, "P+", "Remote programme up"},
    {0x4024, {188, 138, 32, 30}, Glyph::Text, "MUTE", "Remote mute"},
    {0x4025, {188, 100, 32, 30}, Glyph::Text, "P-", "Remote programme down"},
    {0x4026, {144, 138, 32, 30}, Glyph::Text, "V-", "Remote volume down"},
    {0x4027, {227, 138, 32, 30}, Glyph::Text, "V+", "Remote volume up"},
    {0x4028, {13, 52, 50, 35}, Glyph::Text, "MENU", "Remote menu"},
    {0x4029, {78, 52, 50, 35}, Glyph::Text, "EXIT", "Remote exit"},
    {0x402A, {142, 52, 50, 35}, Glyph::Text, "INFO", "Remote info"},
    {0x402B, {206, 52, 50, 35}, Glyph::Text, "EPG", "Remote guide"},
    {0x402C, {13, 9, 50, 35}, Glyph::Text, "TV/R", "Remote TV or radio"},
    {0x402D, {78, 9, 50, 35}, Glyph::Text, "FAV", "Remote favourites"},
    {0x402E, {142, 9, 117, 35}, Glyph::Text, "ENTER", "Remote enter"},
    {0x402F, {10, 230, 67, 51}, Glyph::PageBack, "1", "Back to the first remote keys"},
}};

}  // namespace

std::span<const QdKey> toolBarKeys() { return kToolBar; }
const QdKey& toolBarRecordKey() { return kRecordKey; }
const QdKey& toolBarPauseKey() { return kPauseKey; }
std::span<const QdKey> tvPanelKeys() { return kTv; }
std::span<const QdKey> av1PanelKeys() { return kAv1; }
std::span<const QdKey> av2PanelKeys() { return kAv2; }

}  // namespace ui
