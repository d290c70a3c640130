#pragma once
// The persisted properties of the store and their two archive layouts.
// An archive is one JSON array whose elements are numbers, texts and arrays, in a fixed
// order: the main archive ("property.rtf") for the whole application, and one archive
// per box ID ("<ID>.rtf") without box IDs. Passwords are never part of an archive.
#include <string>
#include <string_view>
#include <vector>

#include "Platform/SecretText.h"

// Default cloud directory host names; they never resolve, so a fresh install reaches no
// real server until the cloud hands out its own.
inline constexpr const char* kDefaultCmsMainName = "cms-main.zarnex.invalid";
inline constexpr const char* kDefaultCmsSecondName = "cms-backup.zarnex.invalid";
inline constexpr const char* kDefaultAddress = "127.0.0.1";
inline constexpr int kDefaultPort = 554;
inline constexpr std::size_t kFavChnCount = 200;
inline constexpr std::size_t kExNumberCount = 100;
inline constexpr std::size_t kExStrCount = 100;
// The spare number that holds the interface language the user picked (0: the system's;
// 1 + the language index), the last of them so it stays clear of the first ones.
inline constexpr std::size_t kLanguagePickNumber = kExNumberCount - 1;

// Every property that has a default; a value-initialised object holds the defaults.
struct KDPropertyValues {
  int m_nLastSource = 0;
  int m_nLastLanguage = 0;
  int m_nLastQuality = 2;
  int m_nLastChnNum = 18;
  int m_nLastFreq = 2324;
  int m_nNetType = 0;
  std::string m_strBoxID;
  SecretText m_strPAW;
  std::string mBoxID2, mBoxID3, mBoxID4, mBoxID5;
  SecretText mPsw2, mPsw3, mPsw4, mPsw5;
  std::string m_strCmsDnsMainName = kDefaultCmsMainName;
  std::string m_strCmsDnsSecondName = kDefaultCmsSecondName;
  std::string m_strp2pMainIp = kDefaultCmsMainName;
  std::string m_strp2pSecondIp = kDefaultCmsSecondName;
  std::string mLastIp = kDefaultAddress;
  int mLastPort = kDefaultPort;
  std::string mUserIp = kDefaultAddress;
  int mUserPort = kDefaultPort;
  int mDirectConnect = 0;
  int mIsOpenFav = 0;
  std::vector<int> mFavChnArray = std::vector<int>(kFavChnCount, 0);
  std::vector<int> mExNumberArray = std::vector<int>(kExNumberCount, 0);
  std::vector<std::string> mExStrArray = std::vector<std::string>(kExStrCount, kDefaultAddress);

  bool operator==(const KDPropertyValues&) const = default;
};

// Elements a reader needs; the last four of each layout may be missing (older archives).
inline constexpr std::size_t kMainArchiveElements = 24;
inline constexpr std::size_t kMainArchiveRequired = 20;
inline constexpr std::size_t kBoxArchiveElements = 19;
inline constexpr std::size_t kBoxArchiveRequired = 15;
// Archives are a few kilobytes; anything far larger is not one of ours.
inline constexpr std::size_t kMaxArchiveBytes = 1 << 20;

struct ArchiveResult {
  bool ok = false;
  std::string error;  // why the text was refused (empty when ok)
  explicit operator bool() const { return ok; }
};

// The archive texts of the current values.
std::string EncodeMainArchive(const KDPropertyValues& values);
std::string EncodeBoxArchive(const KDPropertyValues& values);

// Reads an archive into values: all of its elements or, when refused, none of them.
// Elements past the end of a shorter (older) archive leave their properties as they are;
// elements past the known layout are ignored.
ArchiveResult DecodeMainArchive(std::string_view text, KDPropertyValues& values);
ArchiveResult DecodeBoxArchive(std::string_view text, KDPropertyValues& values);

// True when "<id>.rtf" names a file inside the data directory: no '/', no "..", no
// control character (NUL included).
bool IsSafeBoxFileId(std::string_view id);
// The ID for a log line: control characters as \xNN.
std::string PrintableId(std::string_view id);
