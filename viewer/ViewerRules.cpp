/*
 * Pure functions that map plain values to plain values and keep no state between calls, so they
 * can be called in any order. Input without an answer yields an empty optional, a fault code, a
 * fixed fallback or the value the caller passed in. LanguageIndexFor and LanguageSuffix belong
 * together: the first returns the index that the second takes.
 */
#include "viewer/ViewerRules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "Platform/Numbers.h"

namespace viewer {

SerialFault CheckSerialNumber(std::string_view sn) {
  if (sn.empty()) return SerialFault::kEmpty;
  if (sn.size() > kMaxSerialLength) return SerialFault::kTooLong;
  for (char ch : sn) {
    // As unsigned, bytes from 0x80 up compare above '~' whether plain char is signed or not, so
    // UTF-8 letters are refused.
    const auto c = static_cast<unsigned char>(ch);
    if (c <= ' ' || c > '~' || c == '/') return SerialFault::kNotVisible;
  }
  return SerialFault::kNone;
}

std::optional<DirectAddress> ParseDirectAddress(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string host(text.substr(0, colon));
  in_addr addr{};
  // inet_pton takes the four dotted decimal parts only (no shorter forms, no octal).
  if (host.empty() || inet_pton(AF_INET, host.c_str(), &addr) != 1) return std::nullopt;
  // The 1 to 65535 range is what keeps the cast to 16 bits below from losing anything.
  const std::optional<int> value = Platform::ParseInt(text.substr(colon + 1), 1, 65535);
  if (!value) return std::nullopt;
  return DirectAddress{host, static_cast<std::uint16_t>(*value)};
}

std::optional<PlayerTypeRow> PlayerTypeForSerial(std::string_view sn) {
  static constexpr struct {
    std::string_view prefix;
    PlayerTypeRow row;
  } kRows[] = {
      {"qzV", {2, "K100RYPlayer"}}, {"qzG", {3, "K100RZPlayer"}}, {"qzK", {4, "K100RWPlayer"}},
      {"qzD", {5, "K100RVPlayer"}}, {"ve", {6, "veskPlayer"}},
  };
  for (const auto& r : kRows) {
    if (sn.size() >= r.prefix.size() && sn.substr(0, r.prefix.size()) == r.prefix) return r.row;
  }
  return std::nullopt;
}

std::uint32_t LastSourceField(int playerType, int lastSource, std::uint32_t previous) {
  // Past this line lastSource is 0 or 1, so the else branches below mean 1.
  if (lastSource != 0 && lastSource != 1) return previous;
  switch (playerType) {
    case 2:
    case 6:
      return 2;
    case 3:
    case 5:
      return lastSource == 0 ? 2 : 0;
    case 4:
      return lastSource == 0 ? 3 : 0;
    default:
      return previous;
  }
}

int QualityCode(int quality) {
  switch (quality) {
    case 0:
      return 9;
    case 1:
      return 7;
    case 2:
      return 6;
    default:
      return 0;
  }
}

const char* QualityName(int quality) {
  switch (quality) {
    case 0:
      return "D1";
    case 1:
      return "H-D1";
    case 2:
      return "CIF";
    default:
      return "";
  }
}

int TypedChannelNumber(const int (&c)[3], int digits, bool hundred) {
  switch (digits) {
    case 1:
      return hundred ? 100 : c[0];
    case 2:
      // With c = {1, 2, 5} this gives 105 after the hundred key and 12 without it; three digits
      // give 125, and c[0] is not read.
      return hundred ? 100 + c[2] : 10 * c[0] + c[1];
    default:
      return 100 + 10 * c[1] + c[2];
  }
}

int VolumeButtonFor(double v, int current) {
  // The tests must stay in ascending order, as each relies on the ones before: 45 gives 6, 45.5
  // gives 5.
  if (v <= 0) return 7;
  if (v <= 45) return 6;
  if (v <= 75) return 5;
  if (v <= 100) return 4;
  return current;
}

Point PanelOrigin(Panel panel, const Rect& window, Size size) {
  // For a window with y = 100 and h = 600 the middle is 400, so the tool bar sits at 510 and a
  // source panel at 215.
  const double middle = window.y + window.h / 2;
  switch (panel) {
    case Panel::ToolBar:
      return {window.right() - size.w - 2, middle + 110};
    case Panel::Volume:
      return {window.right() - size.w - 45, middle + 110};
    case Panel::Tv:
    case Panel::Av:
    case Panel::Av2:
      break;
  }
  return {window.right() - size.w - 2, middle - 185};
}

Rect ResetWindowFrame(const Rect& screen) {
  // Adding the screen's own origin keeps the frame on that screen: x = 1920 and w = 1920 give 1920
  // + 696 = 2616.
  return {screen.x + (screen.w - kResetWindowSize.w) / 2, screen.y + (screen.h - kResetWindowSize.h) / 2,
          kResetWindowSize.w, kResetWindowSize.h};
}

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

int LanguageIndexFor(std::string_view tag) {
  // "zh_TW.UTF-8@euro": the encoding and modifier say nothing of the language.
  tag = tag.substr(0, std::min(tag.find('.'), tag.find('@')));
  std::string t = Lower(tag);
  std::replace(t.begin(), t.end(), '_', '-');
  const std::string language = t.substr(0, t.find('-'));
  if (language == "ja") return 4;
  if (language == "ko") return 3;
  if (language != "zh") return 0;
  std::string script, region;
  // Walks the subtags after the language; "zh-hant-hk" yields script "hant" and region "hk". The
  // loop ends when no further '-' is found.
  for (std::size_t at = t.find('-'); at != std::string::npos;) {
    const std::size_t next = t.find('-', at + 1);
    const std::string part = t.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (part.size() == 4 && script.empty() && region.empty()) script = part;
    if ((part.size() == 2 || part.size() == 3) && region.empty()) region = part;
    at = next;
  }
  // An explicit script outranks the region, so "zh-hans-hk" gives 1 although "zh-hk" gives 2.
  if (script == "hant") return 2;
  if (script.empty() && (region == "tw" || region == "hk" || region == "mo")) return 2;
  return 1;
}

std::optional<std::string_view> LanguageSuffix(int index) {
  static constexpr std::string_view kSuffixes[] = {"", "Sim", "Tra", "Kor", "Jpn"};
  // The bound must follow the size of kSuffixes, whose order is that of LanguageIndexFor's
  // results.
  if (index < 0 || index > 4) return std::nullopt;
  return kSuffixes[index];
}

bool DigitsOnlyEditValid(std::u16string_view proposed, std::size_t oldSelectionStart, std::size_t newSelectionStart) {
  if (newSelectionStart <= oldSelectionStart) return true;
  // Keeps substr's start within the text, since it throws when the start lies past the end.
  if (newSelectionStart > proposed.size()) return false;
  const std::u16string_view typed = proposed.substr(oldSelectionStart, newSelectionStart - oldSelectionStart);
  return std::all_of(typed.begin(), typed.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace viewer
