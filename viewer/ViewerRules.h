#pragma once
// The viewer's small rules, as plain functions: the player type of a serial number, the
// source asked for at login, quality codes and names, the channel number typed, the
// volume indicator, the panel layout, the window reset frame, the interface language of
// a locale tag, the digits-only text field rule, and what can be a serial number or a
// direct box address.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/ports/Geometry.h"
#include "viewer/ports/MainWindowView.h"

namespace viewer {

struct PlayerTypeRow {
  int type;                // 2 to 6
  const char* playerType;  // the PlayerType text of the login record
};

// Why a text cannot be a box serial number, or kNone when it can be one. A serial number
// fits the login record's field (15 characters and its end) and is made of visible ASCII
// characters other than '/': no control characters, spaces or other bytes, nothing a file
// name (it names the box's archive) or a log line would take another way. Its length below the login
// view's minimum is the login view's own check (LoginDialog::kMinSerialLength).
enum class SerialFault { kNone, kEmpty, kTooLong, kNotVisible };
SerialFault CheckSerialNumber(std::string_view sn);
inline constexpr std::size_t kMaxSerialLength = 15;

// A box address for a direct login, "HOST:PORT": the login record holds a dotted IPv4
// address (a.b.c.d, each 0..255, no leading zeros), and the port is 1..65535. Names, IPv6
// literals and anything after the port are refused (nothing).
struct DirectAddress {
  std::string host;
  std::uint16_t port = 0;
};
std::optional<DirectAddress> ParseDirectAddress(std::string_view text);

// "qzV" 2, "qzG" 3, "qzK" 4, "qzD" 5 on the first three characters, "ve" 6 on the first
// two; nothing for any other serial number (one too short for a prefix included).
std::optional<PlayerTypeRow> PlayerTypeForSerial(std::string_view sn);

// The login record's uLastSource for a player type and the last source L; previous when
// L is 2 (or the type has no row).
std::uint32_t LastSourceField(int playerType, int lastSource, std::uint32_t previous);

// The resolution code sent with a quality index: 9, 7, 6 (0 for any other index).
int QualityCode(int quality);
// "D1", "H-D1", "CIF" (empty for any other index).
const char* QualityName(int quality);

// The channel number of the digits typed: one digit c0 (100 after the hundred key), two
// 10*c0 + c1 (100 + c2 after the hundred key), three 100 + 10*c1 + c2.
int TypedChannelNumber(const int (&channel)[3], int digits, bool hundred);

// The tool bar's volume button for volume v (0 to 100): 7 at or below 0, 6 up to 45, 5
// up to 75, 4 up to 100; above 100 the current one stays.
int VolumeButtonFor(double v, int current);
inline constexpr int kStartVolumeButton = 5;

// Where a panel goes on a window (bottom-left origins, y upward): the source panels at
// the right edge 185 points below the middle, the tool bar 110 above it, the volume
// window 45 points in from the edge at the tool bar's height.
Point PanelOrigin(Panel panel, const Rect& window, Size panelSize);

// The player window after a stop: 528 x 384 in the middle of the screen.
Rect ResetWindowFrame(const Rect& screen);
inline constexpr Size kResetWindowSize{528, 384};

// The interface language of a preferred-language tag ("zh-Hant", "zh_TW.UTF-8", "ja-JP",
// ...): 2 Traditional Chinese (script Hant, or region TW, HK, MO without a script),
// 1 other Chinese, 4 Japanese, 3 Korean, 0 the default language.
int LanguageIndexFor(std::string_view tag);
// The string table suffix of a language index ("" for 0, "Sim", "Tra", "Kor", "Jpn");
// nothing for another index.
std::optional<std::string_view> LanguageSuffix(int index);

// The digits-only text fields: an edit is accepted when the characters it typed (the
// proposed text from the old selection's start to the new selection's start) are all
// decimal digits; deleting is always accepted. Text in UTF-16, as toolkits hold it.
bool DigitsOnlyEditValid(std::u16string_view proposed, std::size_t oldSelectionStart, std::size_t newSelectionStart);
// The refusal's description.
inline constexpr const char* kNotDigitsError = "不是数字";

}  // namespace viewer
