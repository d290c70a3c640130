#pragma once
// KDProperty: the process-wide settings of the interface. It keeps the remembered boxes
// (five slots, most recently used first, with their passwords), the connection choices
// and last channel, frequency, source and quality of each box, the cloud server names,
// the interface language with its string table, and the data directory.
//
// Files, in the sub-directory "Zarnex 2012" of the user's documents directory:
// "property.rtf" (the main archive) and "<box ID>.rtf" per box. Both are replaced
// atomically and readable by the owner only. Passwords go to a CredentialStore, never
// to an archive or a log line. Main thread only.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/CredentialStore.h"
#include "settings/LanguageTable.h"
#include "settings/PropertyArchive.h"

class KDProperty {
 public:
  struct Options {
    // Where passwords live; nullptr: the Secret Service when it answers, else memory.
    std::shared_ptr<CredentialStore> credentials;
    // The string table; empty: "language.json" beside the program.
    std::filesystem::path languageFile;
  };

  // The store of the process, created on first use with the options given to
  // SetSharedOptions (or the defaults).
  static KDProperty& shareProperty();
  // Chooses the options of the shared store; false (and no effect) once it exists.
  static bool SetSharedOptions(Options options);
  // The language pick (languagePick) in the main archive of the documents directory, read
  // without creating or writing anything: for programs that share the window's choice
  // without keeping settings of their own. 0 without a readable archive.
  static int LanguagePickOnDisk();

  // init: sets the defaults in memory and finds the data directory (getPropertyFile),
  // which writes a main archive with the defaults when there is none. Nothing is loaded.
  explicit KDProperty(Options options = {});
  KDProperty(const KDProperty&) = delete;
  KDProperty& operator=(const KDProperty&) = delete;

  // Finds mDirectory and mPropertyFileName; on first start writes the defaults.
  void getPropertyFile();
  // Sets every property with a default to it.
  void initData();
  // Writes the main archive and stores the slot passwords. False when it was not written.
  // What a save could not write stays in force for the rest of the run: until a later
  // save of the same archive succeeds, loading it hands back what was meant to be saved
  // instead of the older file (or the defaults), so an address the user set for this run
  // is used for this run.
  bool saveProperty();
  // Reads the main archive, the slot passwords and the string table. False when the
  // archive was missing or refused (the properties then keep their values).
  bool loadProperty();
  // Writes the archive of one box with the settings in force (for a box without an archive
  // too: its first archive keeps the connection the user set). False when it was not written.
  bool saveProperty(const std::string& boxId);
  // Reads the archive of one box; without one, only the five connection settings are
  // reset to their defaults. The program's own choices (the language in force and the
  // spare numbers, mExNumberArray) are not taken from a box's archive: they stay as they
  // are. False when there was no archive or it was refused.
  bool loadProperty(const std::string& boxId);
  // Puts a direct address (mDirectConnect 1, host, port) into the archive of one box over
  // that box's own settings, as loading its archive would give them; the settings in force
  // stay as they are. False when nothing was written (an archive that is not one of ours
  // is left as it is).
  bool saveDirectAddress(const std::string& boxId, const std::string& host, int port);
  // A direct address handed over without a box (the command line's --direct alone): it is
  // put in force over every box's own settings loaded until a box's archive is saved
  // (the first login's), so it serves whichever box the user logs in to.
  void holdDirectAddress(const std::string& host, int port);

  // Why settings could not be saved, the first time in this run that a save failed
  // ("<file>: <reason>"); later calls, and calls before any failure, answer nothing.
  // The interface tells the user once.
  std::optional<std::string> takeSaveFailedNotice();
  // Moves the box to slot 1 with this password (a new ID pushes the others down and the
  // fifth out, with its archive and stored password), then saveProperty.
  void sortBoxId(const std::string& boxId, std::string_view psw);
  // The text of key in the current language; nullopt for an unknown language or key.
  std::optional<std::string> getLanguageString(std::string_view key) const;
  // The interface language the user picked in the settings window: 0 the system's, else
  // 1 + the language index (kLanguagePickNumber of the spare numbers). The language and
  // the spare numbers belong to the application: loading a box's archive keeps them as
  // they are.
  int languagePick() const;
  void setLanguagePick(int pick);

  // True when passwords cannot be kept beyond this run (no Secret Service answered, or
  // it refused to store one). The interface tells the user once: the first call after
  // that happens answers true, later calls false.
  bool takePasswordsNotPersistentNotice();
  bool passwordsPersistent() const { return m_passwordsPersistent; }

  // Properties: a getter of the property's name and a setter.
  int m_nLastSource() const { return m_values.m_nLastSource; }
  void setM_nLastSource(int v) { m_values.m_nLastSource = v; }
  int m_nLastLanguage() const { return m_values.m_nLastLanguage; }
  void setM_nLastLanguage(int v) { m_values.m_nLastLanguage = v; }
  int m_nLastQuality() const { return m_values.m_nLastQuality; }
  void setM_nLastQuality(int v) { m_values.m_nLastQuality = v; }
  int m_nLastChnNum() const { return m_values.m_nLastChnNum; }
  void setM_nLastChnNum(int v) { m_values.m_nLastChnNum = v; }
  int m_nLastFreq() const { return m_values.m_nLastFreq; }
  void setM_nLastFreq(int v) { m_values.m_nLastFreq = v; }
  int m_nNetType() const { return m_values.m_nNetType; }
  void setM_nNetType(int v) { m_values.m_nNetType = v; }
  const std::string& m_strBoxID() const { return m_values.m_strBoxID; }
  void setM_strBoxID(std::string v) { m_values.m_strBoxID = std::move(v); }
  // The passwords live in secret pages (SecretText); the views stay valid until the
  // password changes.
  std::string_view m_strPAW() const { return m_values.m_strPAW; }
  void setM_strPAW(std::string_view v) { m_values.m_strPAW = v; }
  const std::string& mBoxID2() const { return m_values.mBoxID2; }
  void setMBoxID2(std::string v) { m_values.mBoxID2 = std::move(v); }
  const std::string& mBoxID3() const { return m_values.mBoxID3; }
  void setMBoxID3(std::string v) { m_values.mBoxID3 = std::move(v); }
  const std::string& mBoxID4() const { return m_values.mBoxID4; }
  void setMBoxID4(std::string v) { m_values.mBoxID4 = std::move(v); }
  const std::string& mBoxID5() const { return m_values.mBoxID5; }
  void setMBoxID5(std::string v) { m_values.mBoxID5 = std::move(v); }
  std::string_view mPsw2() const { return m_values.mPsw2; }
  void setMPsw2(std::string_view v) { m_values.mPsw2 = v; }
  std::string_view mPsw3() const { return m_values.mPsw3; }
  void setMPsw3(std::string_view v) { m_values.mPsw3 = v; }
  std::string_view mPsw4() const { return m_values.mPsw4; }
  void setMPsw4(std::string_view v) { m_values.mPsw4 = v; }
  std::string_view mPsw5() const { return m_values.mPsw5; }
  void setMPsw5(std::string_view v) { m_values.mPsw5 = v; }
  const std::string& m_strCmsDnsMainName() const { return m_values.m_strCmsDnsMainName; }
  void setM_strCmsDnsMainName(std::string v) { m_values.m_strCmsDnsMainName = std::move(v); }
  const std::string& m_strCmsDnsSecondName() const { return m_values.m_strCmsDnsSecondName; }
  void setM_strCmsDnsSecondName(std::string v) { m_values.m_strCmsDnsSecondName = std::move(v); }
  const std::string& m_strp2pMainIp() const { return m_values.m_strp2pMainIp; }
  void setM_strp2pMainIp(std::string v) { m_values.m_strp2pMainIp = std::move(v); }
  const std::string& m_strp2pSecondIp() const { return m_values.m_strp2pSecondIp; }
  void setM_strp2pSecondIp(std::string v) { m_values.m_strp2pSecondIp = std::move(v); }
  const std::string& mLastIp() const { return m_values.mLastIp; }
  void setMLastIp(std::string v) { m_values.mLastIp = std::move(v); }
  int mLastPort() const { return m_values.mLastPort; }
  void setMLastPort(int v) { m_values.mLastPort = v; }
  const std::string& mUserIp() const { return m_values.mUserIp; }
  void setMUserIp(std::string v) { m_values.mUserIp = std::move(v); }
  int mUserPort() const { return m_values.mUserPort; }
  void setMUserPort(int v) { m_values.mUserPort = v; }
  int mDirectConnect() const { return m_values.mDirectConnect; }
  void setMDirectConnect(int v) { m_values.mDirectConnect = v; }
  int mIsOpenFav() const { return m_values.mIsOpenFav; }
  void setMIsOpenFav(int v) { m_values.mIsOpenFav = v; }
  const std::vector<int>& mFavChnArray() const { return m_values.mFavChnArray; }
  void setMFavChnArray(std::vector<int> v) { m_values.mFavChnArray = std::move(v); }
  const std::vector<int>& mExNumberArray() const { return m_values.mExNumberArray; }
  void setMExNumberArray(std::vector<int> v) { m_values.mExNumberArray = std::move(v); }
  const std::vector<std::string>& mExStrArray() const { return m_values.mExStrArray; }
  void setMExStrArray(std::vector<std::string> v) { m_values.mExStrArray = std::move(v); }
  const LanguageTable& m_pLanguageList() const { return m_pLanguageListValue; }
  void setM_pLanguageList(LanguageTable v) { m_pLanguageListValue = std::move(v); }
  // Empty when the documents directory could not be determined.
  const std::filesystem::path& mDirectory() const { return m_mDirectory; }
  const std::filesystem::path& mPropertyFileName() const { return m_mPropertyFileName; }
  const std::filesystem::path& m_pFileName() const { return m_pFileNameValue; }

  // All persisted properties at once.
  const KDPropertyValues& values() const { return m_values; }

 private:
  // The data directory as getPropertyFile finds it (creating it when missing); nullopt
  // when it cannot be used at all.
  std::optional<std::filesystem::path> FindDataDirectory();
  // The archive path of a box; nullopt (with a log line) when none can be named.
  std::optional<std::filesystem::path> BoxFileName(const std::string& boxId);
  // What the last failed save of the archive of boxId meant to write; nullptr when none.
  const KDPropertyValues* UnsavedBox(const std::string& boxId) const;
  // Drops the archive and the stored password of a box that falls out of the slots.
  void ForgetBox(const std::string& boxId);
  void SaveSlotPasswords();
  void LoadSlotPasswords();
  void LoadLanguageTable();
  void LogSlots() const;
  void PasswordsNotPersistent();
  void SaveFailed(const std::string& reason);

  Options m_options;
  KDPropertyValues m_values;
  LanguageTable m_pLanguageListValue;
  std::filesystem::path m_mDirectory;
  std::filesystem::path m_mPropertyFileName;
  std::filesystem::path m_pFileNameValue;
  // What the credential store is known to hold, so unchanged passwords are not stored
  // again on every save (each store may ask the user to unlock the keyring).
  std::map<std::string, SecretText> m_storedPasswords;
  bool m_passwordsPersistent = true;
  bool m_noticePending = false;
  // What the last failed save of the main archive, and of each box's archive, meant to
  // write (cleared by a save that succeeds).
  std::optional<KDPropertyValues> m_unsavedMain;
  std::map<std::string, KDPropertyValues> m_unsavedBoxes;
  std::optional<std::pair<std::string, int>> m_heldDirect;
  // Why the data directory cannot be used, when it cannot.
  std::string m_directoryProblem;
  bool m_saveFailed = false;
  std::optional<std::string> m_saveNotice;
};
