#include "settings/KDProperty.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "Platform/Files.h"
#include "Platform/Log.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDataDirName = "Zarnex 2012";
constexpr const char* kMainArchiveName = "property.rtf";
constexpr const char* kBoxArchiveSuffix = ".rtf";  // "<box ID>.rtf"
// Suffix of each language index: default, simplified Chinese, traditional Chinese,
// Korean, Japanese.
constexpr std::array<const char*, 5> kLanguageSuffixes = {"", "Sim", "Tra", "Kor", "Jpn"};

// Missing and Refused stay apart because loadProperty(boxId) resets the connection settings only
// when there is no file.
enum class FileRead { Read, Missing, Refused };

// Reads a small regular file whole. Anything that is not a regular file (a FIFO would
// block the reader) or is larger than maxBytes is refused unread.
FileRead ReadSmallFile(const fs::path& path, std::size_t maxBytes, std::string& text, std::string& error) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  // Testing the status already fetched needs no second lookup. Links have been followed, so a link
  // to a regular file passes.
  if (!fs::exists(status)) return FileRead::Missing;
  if (!fs::is_regular_file(status)) {
    error = "not a regular file";
    return FileRead::Refused;
  }
  std::uintmax_t size = fs::file_size(path, ec);
  // On failure file_size returns the largest uintmax_t, so ec decides which reason is given. A
  // file of exactly maxBytes is accepted.
  if (ec || size > maxBytes) {
    error = ec ? ec.message() : "larger than " + std::to_string(maxBytes) + " bytes";
    return FileRead::Refused;
  }
  std::optional<std::string> read = Platform::ReadFileText(path);
  if (!read) {
    error = "cannot be read";
    return FileRead::Refused;
  }
  text = std::move(*read);
  return FileRead::Read;
}

using Decoder = ArchiveResult (*)(std::string_view, KDPropertyValues&);

// Reads an archive into values; a missing or refused one leaves them as they are.
FileRead ReadArchive(const fs::path& path, Decoder decode, KDPropertyValues& values) {
  std::string text;
  std::string error;
  FileRead read = ReadSmallFile(path, kMaxArchiveBytes, text, error);
  if (read == FileRead::Read) {
    // The decoder fills its own copy and assigns it at the end, so an error in element 10 does not
    // leave elements 0 to 9 applied.
    ArchiveResult result = decode(text, values);
    if (result) return FileRead::Read;
    error = result.error;
    read = FileRead::Refused;
  }
  if (read == FileRead::Refused) {
    Platform::Log("KDProperty: %s is not a settings archive (%s); keeping the current settings\n", path.c_str(),
                  error.c_str());
  }
  return read;
}

// Writes an archive; on failure why tells the file and the system's reason.
bool WriteArchive(const fs::path& path, const std::string& text, std::string& why) {
  errno = 0;
  if (Platform::WriteFileAtomic(path, text, 0600)) return true;
  const int error = errno;
  why = path.string() + ": " + (error != 0 ? std::strerror(error) : "cannot be written");
  Platform::Log("KDProperty: cannot write %s; the settings are not saved\n", why.c_str());
  return false;
}

// The settings of a box's own archive (everything but the slots' IDs and passwords).
void CopyBoxSettings(const KDPropertyValues& from, KDPropertyValues& to) {
  KDPropertyValues copy = from;
  copy.m_strBoxID = to.m_strBoxID;
  copy.m_strPAW = to.m_strPAW;
  copy.mBoxID2 = to.mBoxID2;
  copy.mBoxID3 = to.mBoxID3;
  copy.mBoxID4 = to.mBoxID4;
  copy.mBoxID5 = to.mBoxID5;
  copy.mPsw2 = to.mPsw2;
  copy.mPsw3 = to.mPsw3;
  copy.mPsw4 = to.mPsw4;
  copy.mPsw5 = to.mPsw5;
  to = std::move(copy);
}

// The connection of a box without an archive: the defaults.
void ResetConnectionSettings(KDPropertyValues& v) {
  v.mLastPort = kDefaultPort;
  v.mUserPort = kDefaultPort;
  v.mDirectConnect = 0;
  v.mLastIp = kDefaultAddress;
  v.mUserIp = kDefaultAddress;
}

// The settings that loading a box's archive puts in force over values: unsaved, what a
// failed save of it meant to write; file, its path when it can have one.
FileRead ReadBoxSettings(const KDPropertyValues* unsaved, const std::optional<fs::path>& file,
                         KDPropertyValues& values) {
  // A box's archive also holds the program's own choices of the run that wrote it (the
  // language, and in the spare numbers logging in again by itself, the fast zap mode and
  // the language pick): those in force stay, so that every text of this run is in one
  // language and the user's last OK in the settings window holds whichever box is loaded.
  const int language = values.m_nLastLanguage;
  std::vector<int> spareNumbers = values.mExNumberArray;
  FileRead read = FileRead::Read;
  if (unsaved) {
    // Its archive could not be written: what this run set for the box still holds.
    CopyBoxSettings(*unsaved, values);
  } else if (!file) {
    // No archive can exist for this box: start it from the default connection.
    ResetConnectionSettings(values);
    read = FileRead::Missing;
  } else {
    read = ReadArchive(*file, DecodeBoxArchive, values);
    if (read == FileRead::Missing) ResetConnectionSettings(values);
  }
  values.m_nLastLanguage = language;
  values.mExNumberArray = std::move(spareNumbers);
  return read;
}

// Set once and never cleared: by then the options have been moved into the store, and a later
// change could not reach it.
bool g_sharedCreated = false;

// Built on first use, so SetSharedOptions does not depend on the order in which static objects are
// initialised.
KDProperty::Options& SharedOptions() {
  static KDProperty::Options options;
  return options;
}

}  // namespace

KDProperty& KDProperty::shareProperty() {
  g_sharedCreated = true;
  static KDProperty store(std::move(SharedOptions()));
  return store;
}

bool KDProperty::SetSharedOptions(Options options) {
  if (g_sharedCreated) return false;
  SharedOptions() = std::move(options);
  return true;
}

int KDProperty::LanguagePickOnDisk() {
  const fs::path documents = Platform::DocumentsDir();
  if (documents.empty()) return 0;
  KDPropertyValues values;
  values.mExNumberArray.clear();
  std::string text;
  std::string error;
  if (ReadSmallFile(documents / kDataDirName / kMainArchiveName, kMaxArchiveBytes, text, error) != FileRead::Read ||
      !DecodeMainArchive(text, values)) {
    return 0;
  }
  const std::vector<int>& n = values.mExNumberArray;
  return n.size() > kLanguagePickNumber ? n[kLanguagePickNumber] : 0;
}

KDProperty::KDProperty(Options options) : m_options(std::move(options)) {
  // The credential store must be chosen first, because getPropertyFile may call saveProperty,
  // which uses it.
  if (!m_options.credentials) m_options.credentials = OpenCredentialStore();
  if (m_options.languageFile.empty()) m_options.languageFile = DefaultLanguageFile();
  if (!m_options.credentials->Persistent()) PasswordsNotPersistent();
  m_pFileNameValue.clear();
  getPropertyFile();
}

std::optional<fs::path> KDProperty::FindDataDirectory() {
  fs::path documents = Platform::DocumentsDir();
  if (documents.empty()) {
    m_directoryProblem = "no documents directory is known (HOME is not set)";
    Platform::Log("KDProperty: %s; the settings are not saved\n", m_directoryProblem.c_str());
    return std::nullopt;
  }
  m_directoryProblem.clear();
  fs::path dir = documents / kDataDirName;
  std::error_code ec;
  fs::file_status status = fs::status(dir, ec);
  if (fs::exists(status)) {
    if (fs::is_directory(status)) {
      // Made open to others by earlier versions: the session's stream files live here too.
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
      return dir;
    }
    m_directoryProblem = dir.string() + ": not a directory";
    Platform::Log("KDProperty: %s is not a directory; the settings are not saved\n", dir.c_str());
    return std::nullopt;
  }
  fs::create_directories(dir, ec);
  if (!ec) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (!ec && fs::is_directory(dir, ec)) return dir;
  Platform::Log("KDProperty: cannot create %s; using %s\n", dir.c_str(), documents.c_str());
  return documents;
}

// If this is called again after the main archive has disappeared, initData replaces all values in
// memory with the defaults before they are written.
void KDProperty::getPropertyFile() {
  if (std::optional<fs::path> dir = FindDataDirectory()) {
    m_mDirectory = *dir;
    m_mPropertyFileName = *dir / kMainArchiveName;
  }
  std::error_code ec;
  if (m_mPropertyFileName.empty() || !fs::exists(m_mPropertyFileName, ec)) {
    initData();
    saveProperty();
  }
}

void KDProperty::initData() { m_values = KDPropertyValues{}; }

bool KDProperty::saveProperty() {
  SaveSlotPasswords();
  std::string why = m_directoryProblem;
  if (!m_mPropertyFileName.empty() && WriteArchive(m_mPropertyFileName, EncodeMainArchive(m_values), why)) {
    m_unsavedMain.reset();
    return true;
  }
  m_unsavedMain = m_values;
  SaveFailed(why);
  return false;
}

bool KDProperty::loadProperty() {
  Platform::Log("--------KDProperty loadProperty\n");
  bool loaded = false;
  if (m_unsavedMain) {
    // The file is older than what this run set: keep what the last save meant to write.
    const KDPropertyValues passwords = m_values;
    m_values = *m_unsavedMain;
    m_values.m_strPAW = passwords.m_strPAW;
    m_values.mPsw2 = passwords.mPsw2;
    m_values.mPsw3 = passwords.mPsw3;
    m_values.mPsw4 = passwords.mPsw4;
    m_values.mPsw5 = passwords.mPsw5;
    loaded = true;
  } else if (m_mPropertyFileName.empty()) {
    Platform::Log("KDProperty: no data directory; keeping the current settings\n");
  } else {
    FileRead read = ReadArchive(m_mPropertyFileName, DecodeMainArchive, m_values);
    if (read == FileRead::Missing) {
      Platform::Log("KDProperty: no settings archive at %s; keeping the current settings\n",
                    m_mPropertyFileName.c_str());
    }
    loaded = read == FileRead::Read;
  }
  LoadSlotPasswords();
  LogSlots();
  LoadLanguageTable();
  return loaded;
}

std::optional<fs::path> KDProperty::BoxFileName(const std::string& boxId) {
  // The ID comes from the user or from an archive; it must not lead a file operation
  // out of the data directory.
  if (!IsSafeBoxFileId(boxId)) {
    Platform::Log("KDProperty: the box ID \"%s\" cannot name a settings file; refused\n", PrintableId(boxId).c_str());
    return std::nullopt;
  }
  std::optional<fs::path> dir = FindDataDirectory();
  if (!dir) return std::nullopt;
  return *dir / (boxId + kBoxArchiveSuffix);
}

bool KDProperty::saveProperty(const std::string& boxId) {
  Platform::Log("+++++++++++++++++ saveProperty new id %s file\n", PrintableId(boxId).c_str());
  // Without a usable file name nothing is written: writing to the archive named last
  // would put this box's settings into another box's file.
  std::optional<fs::path> file = BoxFileName(boxId);
  if (!file && !IsSafeBoxFileId(boxId)) return false;  // refused: nothing is kept for it
  std::string why = m_directoryProblem;
  if (file) {
    m_pFileNameValue = *file;
    // A box's first archive holds the connection in force (the one its first login used,
    // as the user set it), not the defaults: those would override the user's setting at
    // every later login.
    if (WriteArchive(m_pFileNameValue, EncodeBoxArchive(m_values), why)) {
      m_unsavedBoxes.erase(boxId);
      m_heldDirect.reset();  // the box has it now
      return true;
    }
  }
  m_unsavedBoxes[boxId] = m_values;
  SaveFailed(why);
  return false;
}

const KDPropertyValues* KDProperty::UnsavedBox(const std::string& boxId) const {
  auto unsaved = m_unsavedBoxes.find(boxId);
  return unsaved != m_unsavedBoxes.end() ? &unsaved->second : nullptr;
}

bool KDProperty::loadProperty(const std::string& boxId) {
  Platform::Log("+++++++++++++++++ loadproperty new id %s file\n", PrintableId(boxId).c_str());
  std::optional<fs::path> file = BoxFileName(boxId);
  if (file) m_pFileNameValue = *file;
  const bool read = ReadBoxSettings(UnsavedBox(boxId), file, m_values) == FileRead::Read;
  if (m_heldDirect) {
    m_values.mDirectConnect = 1;
    m_values.mUserIp = m_heldDirect->first;
    m_values.mUserPort = m_heldDirect->second;
  }
  return read;
}

void KDProperty::holdDirectAddress(const std::string& host, int port) { m_heldDirect.emplace(host, port); }

bool KDProperty::saveDirectAddress(const std::string& boxId, const std::string& host, int port) {
  Platform::Log("KDProperty: the direct address %s:%d goes into the settings of %s\n", PrintableId(host).c_str(), port,
                PrintableId(boxId).c_str());
  std::optional<fs::path> file = BoxFileName(boxId);
  if (!file && !IsSafeBoxFileId(boxId)) return false;  // refused: nothing is kept for it
  // The box's own settings as loading its archive would give them, not those in force
  // (another box's, as likely as not).
  KDPropertyValues box = m_values;
  if (ReadBoxSettings(UnsavedBox(boxId), file, box) == FileRead::Refused) {
    // Not an archive of ours: left as it is for the user to see; the address in force
    // still serves this run.
    return false;
  }
  box.mDirectConnect = 1;
  box.mUserIp = host;
  box.mUserPort = port;
  std::string why = m_directoryProblem;
  if (file && WriteArchive(*file, EncodeBoxArchive(box), why)) {
    m_unsavedBoxes.erase(boxId);
    return true;
  }
  m_unsavedBoxes[boxId] = std::move(box);
  SaveFailed(why);
  return false;
}

void KDProperty::sortBoxId(const std::string& boxId, std::string_view psw) {
  KDPropertyValues& v = m_values;
  const std::array<std::string*, 5> ids = {&v.m_strBoxID, &v.mBoxID2, &v.mBoxID3, &v.mBoxID4, &v.mBoxID5};
  const std::array<SecretText*, 5> psws = {&v.m_strPAW, &v.mPsw2, &v.mPsw3, &v.mPsw4, &v.mPsw5};
  std::size_t held = 0;
  while (held < ids.size() && *ids[held] != boxId) ++held;
  if (held == 0) {
    *psws[0] = psw;
  } else {
    if (held < ids.size()) {
      // Already remembered: it swaps places with the current box.
      *ids[held] = *ids[0];
      *psws[held] = *psws[0];
    } else {
      // New: every used slot moves down one, and the fifth box is forgotten.
      if (!ids[3]->empty()) {
        ForgetBox(*ids[4]);
        *ids[4] = *ids[3];
        *psws[4] = *psws[3];
      }
      for (std::size_t i = 3; i-- > 0;) {
        if (ids[i]->empty()) continue;
        *ids[i + 1] = *ids[i];
        *psws[i + 1] = *psws[i];
      }
    }
    *ids[0] = boxId;
    *psws[0] = psw;
  }
  LogSlots();
  saveProperty();
}

void KDProperty::ForgetBox(const std::string& boxId) {
  if (boxId.empty()) return;
  if (std::optional<fs::path> file = BoxFileName(boxId)) {
    std::error_code ec;
    fs::remove(*file, ec);
  }
  m_options.credentials->Remove(boxId);
  m_storedPasswords.erase(boxId);
  m_unsavedBoxes.erase(boxId);
}

std::optional<std::string> KDProperty::getLanguageString(std::string_view key) const {
  int index = m_values.m_nLastLanguage;
  // The setter accepts any int, so the range is checked before the index selects a suffix.
  if (index < 0 || index >= static_cast<int>(kLanguageSuffixes.size())) return std::nullopt;
  // For the key Ok, index 0 looks up Ok and index 3 looks up OkKor. A missing suffixed key does
  // not fall back to the plain one.
  auto it = m_pLanguageListValue.find(std::string(key) + kLanguageSuffixes[index]);
  if (it == m_pLanguageListValue.end()) return std::nullopt;
  return it->second;
}

int KDProperty::languagePick() const {
  const std::vector<int>& n = m_values.mExNumberArray;
  return n.size() > kLanguagePickNumber ? n[kLanguagePickNumber] : 0;
}

void KDProperty::setLanguagePick(int pick) {
  std::vector<int>& n = m_values.mExNumberArray;
  if (n.size() <= kLanguagePickNumber) {
    if (pick == 0) return;  // a shorter list already reads as the system's
    n.resize(kLanguagePickNumber + 1, 0);
  }
  n[kLanguagePickNumber] = pick;
}

bool KDProperty::takePasswordsNotPersistentNotice() {
  bool pending = m_noticePending;
  m_noticePending = false;
  return pending;
}

std::optional<std::string> KDProperty::takeSaveFailedNotice() { return std::exchange(m_saveNotice, std::nullopt); }

void KDProperty::SaveFailed(const std::string& reason) {
  if (m_saveFailed) return;
  m_saveFailed = true;
  m_saveNotice = reason.empty() ? std::string("no data directory") : reason;
}

void KDProperty::PasswordsNotPersistent() {
  // The flag never returns to true, so repeated Store failures give one log line and one notice.
  if (!m_passwordsPersistent) return;
  Platform::Log("KDProperty: box passwords cannot be kept in a keyring; they are remembered for this run only\n");
  m_passwordsPersistent = false;
  m_noticePending = true;
}

void KDProperty::SaveSlotPasswords() {
  const KDPropertyValues& v = m_values;
  const std::array<std::pair<const std::string*, const SecretText*>, 5> slots = {{
      {&v.m_strBoxID, &v.m_strPAW},
      {&v.mBoxID2, &v.mPsw2},
      {&v.mBoxID3, &v.mPsw3},
      {&v.mBoxID4, &v.mPsw4},
      {&v.mBoxID5, &v.mPsw5},
  }};
  for (const auto& [id, psw] : slots) {
    if (id->empty()) continue;
    auto known = m_storedPasswords.find(*id);
    if (known != m_storedPasswords.end() && known->second == *psw) continue;
    if (m_options.credentials->Store(*id, *psw)) {
      m_storedPasswords[*id] = *psw;
    } else {
      PasswordsNotPersistent();
    }
  }
}

void KDProperty::LoadSlotPasswords() {
  KDPropertyValues& v = m_values;
  const std::array<std::pair<const std::string*, SecretText*>, 5> slots = {{
      {&v.m_strBoxID, &v.m_strPAW},
      {&v.mBoxID2, &v.mPsw2},
      {&v.mBoxID3, &v.mPsw3},
      {&v.mBoxID4, &v.mPsw4},
      {&v.mBoxID5, &v.mPsw5},
  }};
  for (const auto& [id, psw] : slots) {
    if (id->empty()) {
      psw->clear();
      continue;
    }
    CredentialStore::Lookup found = m_options.credentials->Find(*id);
    switch (found.status) {
      case CredentialStore::Status::Found:
        *psw = found.password;
        m_storedPasswords[*id] = found.password;
        break;
      case CredentialStore::Status::NotFound:
        psw->clear();
        m_storedPasswords.erase(*id);
        break;
      case CredentialStore::Status::Unavailable:
        break;  // keep what this run knows
    }
  }
}

void KDProperty::LoadLanguageTable() {
  const fs::path& path = m_options.languageFile;
  std::string text;
  std::string error;
  FileRead read = ReadSmallFile(path, kMaxLanguageTableBytes, text, error);
  if (read == FileRead::Read) {
    LanguageTableResult result = ParseLanguageTable(text);
    if (result) {
      m_pLanguageListValue = std::move(result.table);
      return;
    }
    error = result.error;
    read = FileRead::Refused;
  }
  if (read == FileRead::Missing) {
    Platform::Log("KDProperty: no language table at %s\n", path.c_str());
  } else {
    Platform::Log("KDProperty: the language table %s is refused (%s)\n", path.c_str(), error.c_str());
  }
  // Unlike a refused archive, a refused or missing table does not keep the old content:
  // getLanguageString then gives nullopt until another table is set or loaded.
  m_pLanguageListValue.clear();
}

void KDProperty::LogSlots() const {
  Platform::Log("---ID1 %s ID2 %s ID3 %s ID4 %s ID5 %s\n", PrintableId(m_values.m_strBoxID).c_str(),
                PrintableId(m_values.mBoxID2).c_str(), PrintableId(m_values.mBoxID3).c_str(),
                PrintableId(m_values.mBoxID4).c_str(), PrintableId(m_values.mBoxID5).c_str());
}
