/*
 * Turns a KDPropertyValues into archive text and back, driven by two tables that pair each array
 * position with a member pointer. Encoding walks a table and writes one JSON element per row;
 * decoding walks the same table, checks each element's type and fills a copy that replaces the
 * caller's values only when every element fits. Main and box archives share this code and differ
 * only in table and minimum length. The last two functions deal with box IDs used in file names
 * and log lines.
 */
#include "settings/PropertyArchive.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <variant>

#include "settings/JsonText.h"

namespace {

using json = nlohmann::json;
using V = KDPropertyValues;
using Field = std::variant<int V::*, std::string V::*, std::vector<int> V::*, std::vector<std::string> V::*>;

// The name serves error messages only. It is never written, so position alone ties an element to
// its property.
struct Element {
  const char* name;
  Field field;
};

// The row order is the file format: moving or inserting a row makes existing archives load into
// the wrong properties or be refused. New rows go at the end, with the element count raised to
// match. The 20 required elements end at mUserIp, index 19.
const std::array<Element, kMainArchiveElements> kMainLayout{{
    {"m_nLastSource", &V::m_nLastSource},
    {"m_nLastLanguage", &V::m_nLastLanguage},
    {"m_nLastQuality", &V::m_nLastQuality},
    {"m_nLastChnNum", &V::m_nLastChnNum},
    {"m_nLastFreq", &V::m_nLastFreq},
    {"m_strBoxID", &V::m_strBoxID},
    {"m_nNetType", &V::m_nNetType},
    {"m_strCmsDnsMainName", &V::m_strCmsDnsMainName},
    {"m_strCmsDnsSecondName", &V::m_strCmsDnsSecondName},
    {"m_strp2pMainIp", &V::m_strp2pMainIp},
    {"m_strp2pSecondIp", &V::m_strp2pSecondIp},
    {"mBoxID2", &V::mBoxID2},
    {"mBoxID3", &V::mBoxID3},
    {"mBoxID4", &V::mBoxID4},
    {"mBoxID5", &V::mBoxID5},
    {"mLastPort", &V::mLastPort},
    {"mUserPort", &V::mUserPort},
    {"mDirectConnect", &V::mDirectConnect},
    {"mLastIp", &V::mLastIp},
    {"mUserIp", &V::mUserIp},
    {"mIsOpenFav", &V::mIsOpenFav},
    {"mFavChnArray", &V::mFavChnArray},
    {"mExNumberArray", &V::mExNumberArray},
    {"mExStrArray", &V::mExStrArray},
}};

// Positions differ from the main table, as box IDs are absent: mLastPort is 10 here and 15 there.
// Index 5 is a number here but a text there, so either kind of archive is refused when read as the
// other.
const std::array<Element, kBoxArchiveElements> kBoxLayout{{
    {"m_nLastSource", &V::m_nLastSource},
    {"m_nLastLanguage", &V::m_nLastLanguage},
    {"m_nLastQuality", &V::m_nLastQuality},
    {"m_nLastChnNum", &V::m_nLastChnNum},
    {"m_nLastFreq", &V::m_nLastFreq},
    {"m_nNetType", &V::m_nNetType},
    {"m_strCmsDnsMainName", &V::m_strCmsDnsMainName},
    {"m_strCmsDnsSecondName", &V::m_strCmsDnsSecondName},
    {"m_strp2pMainIp", &V::m_strp2pMainIp},
    {"m_strp2pSecondIp", &V::m_strp2pSecondIp},
    {"mLastPort", &V::mLastPort},
    {"mUserPort", &V::mUserPort},
    {"mDirectConnect", &V::mDirectConnect},
    {"mLastIp", &V::mLastIp},
    {"mUserIp", &V::mUserIp},
    {"mIsOpenFav", &V::mIsOpenFav},
    {"mFavChnArray", &V::mFavChnArray},
    {"mExNumberArray", &V::mExNumberArray},
    {"mExStrArray", &V::mExStrArray},
}};

// An archive nests one level of arrays inside the top-level array.
constexpr int kMaxArchiveDepth = 2;

bool ReadInt(const json& j, int& out) {
  // This test comes first because is_number_integer is also true for unsigned values. Read as
  // int64_t, 18446744073709551615 would wrap to -1 and pass the range check.
  if (j.is_number_unsigned()) {
    auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT_MAX)) return false;
    out = static_cast<int>(v);
    return true;
  }
  if (j.is_number_integer()) {
    auto v = j.get<std::int64_t>();
    if (v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
  }
  // Fractions, booleans and null end here; even 5.0 is refused.
  return false;
}

// Reads one element into values; false when its type does not fit the property.
bool ReadElement(const json& j, const Field& field, V& values) {
  struct Visitor {
    const json& j;
    V& values;
    bool operator()(int V::*m) const { return ReadInt(j, values.*m); }
    bool operator()(std::string V::*m) const {
      if (!j.is_string()) return false;
      values.*m = j.get<std::string>();
      return true;
    }
    // The length comes from the archive, so it can differ from the default count.
    bool operator()(std::vector<int> V::*m) const {
      if (!j.is_array()) return false;
      std::vector<int> out(j.size());
      for (std::size_t i = 0; i < j.size(); ++i) {
        if (!ReadInt(j[i], out[i])) return false;
      }
      values.*m = std::move(out);
      return true;
    }
    bool operator()(std::vector<std::string> V::*m) const {
      if (!j.is_array()) return false;
      std::vector<std::string> out;
      out.reserve(j.size());
      for (const auto& e : j) {
        if (!e.is_string()) return false;
        out.push_back(e.get<std::string>());
      }
      values.*m = std::move(out);
      return true;
    }
  };
  return std::visit(Visitor{j, values}, field);
}

json WriteElement(const Field& field, const V& values) {
  return std::visit([&](auto m) { return json(values.*m); }, field);
}

template <std::size_t N>
std::string Encode(const std::array<Element, N>& layout, const V& values) {
  json array = json::array();
  for (const auto& element : layout) array.push_back(WriteElement(element.field, values));
  // A text that is not valid UTF-8 is written with replacement characters rather than
  // failing the whole save.
  return array.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

template <std::size_t N>
ArchiveResult Decode(const std::array<Element, N>& layout, std::size_t required, std::string_view text, V& values) {
  ArchiveResult result;
  json array = settings_detail::ParseJsonLimited(text, kMaxArchiveBytes, kMaxArchiveDepth, result.error);
  if (array.is_discarded()) return result;
  if (!array.is_array()) {
    result.error = "not an array";
    return result;
  }
  if (array.size() < required) {
    result.error = std::to_string(array.size()) + " elements, at least " + std::to_string(required) + " needed";
    return result;
  }
  // Starting from the current values keeps whatever the archive lacks, including passwords and,
  // for a box archive, the box IDs.
  V read = values;
  // A main archive of 22 elements fills 22 properties and leaves mExNumberArray and mExStrArray
  // alone; one of 30 is read up to 24.
  std::size_t count = std::min(array.size(), layout.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!ReadElement(array[i], layout[i].field, read)) {
      result.error = "element " + std::to_string(i) + " (" + layout[i].name + ") has the wrong type";
      return result;
    }
  }
  values = std::move(read);
  result.ok = true;
  return result;
}

}  // namespace

std::string EncodeMainArchive(const KDPropertyValues& values) { return Encode(kMainLayout, values); }
std::string EncodeBoxArchive(const KDPropertyValues& values) { return Encode(kBoxLayout, values); }

ArchiveResult DecodeMainArchive(std::string_view text, KDPropertyValues& values) {
  return Decode(kMainLayout, kMainArchiveRequired, text, values);
}

ArchiveResult DecodeBoxArchive(std::string_view text, KDPropertyValues& values) {
  return Decode(kBoxLayout, kBoxArchiveRequired, text, values);
}

// Two dots are refused anywhere, so "a..b" fails too, while a single dot passes. An empty ID also
// passes.
bool IsSafeBoxFileId(std::string_view id) {
  // A control character (ESC, a newline) would reach a file name and every log line.
  const bool control = std::any_of(id.begin(), id.end(), [](char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as control
    // characters without this cast.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
  return !control && id.find('/') == std::string_view::npos && id.find("..") == std::string_view::npos;
}

// ESC becomes the four characters \x1b. Backslashes and bytes from 0x80 up stay as they are, so
// the result is for reading, not for converting back.
std::string PrintableId(std::string_view id) {
  std::string out;
  for (char c : id) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      // Room for the backslash, the x, two hex digits and the terminating NUL.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}
