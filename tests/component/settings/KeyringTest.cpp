// Box passwords in a real Secret Service (run by with-keyring.sh on a private bus), and
// the in-memory fallback when no service answers. Both suites skip unless their CTest
// entry set them up, so running this program by hand never touches a real keyring.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Files.h"
#include "settings/KDProperty.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kLanguageFile = ZARNEX_SOURCE_DIR "/resources/language.json";

const std::vector<std::string> kIds = {"KEYRINGBOX1", "KEYRINGBOX2", "KEYRINGBOX3", "KEYRINGBOX4", "KEYRINGBOX5"};
const std::vector<std::string> kSecrets = {"kr-Secret#1 äö", "kr-Secret#2", "kr-Secret#3", "kr-Secret#4",
                                           "kr-Secret#5"};

class TempDocuments {
 public:
  explicit TempDocuments(const std::string& name) : m_tmp("zarnex-" + name), m_dir(m_tmp.Path()) {
    Platform::SetDocumentsDirOverride(m_dir);
  }
  ~TempDocuments() { Platform::SetDocumentsDirOverride({}); }
  const fs::path& dir() const { return m_dir; }

 private:
  testsupport::TempDir m_tmp;
  fs::path m_dir;
};

std::vector<std::string> SlotPasswords(const KDProperty& p) {
  return {std::string(p.m_strPAW()), std::string(p.mPsw2()), std::string(p.mPsw3()), std::string(p.mPsw4()),
          std::string(p.mPsw5())};
}

void ExpectNoFileHolds(const fs::path& root, const std::vector<std::string>& secrets) {
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::string text = Platform::ReadFileText(entry.path()).value_or("");
    for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
  }
  EXPECT_GE(files, 6);  // the main archive and one per box
}

TEST(SecretService, FiveSlotPasswordsRoundTripThroughTheKeyring) {
  if (!std::getenv("ZARNEX_KEYRING_TEST")) GTEST_SKIP() << "needs the private keyring of with-keyring.sh";
  testsupport::LogCapture log;
  TempDocuments docs("keyring");
  std::shared_ptr<CredentialStore> store = OpenSecretServiceStore();
  ASSERT_TRUE(store) << "the private keyring does not answer";
  {
    KDProperty p({store, kLanguageFile});
    EXPECT_TRUE(p.passwordsPersistent());
    EXPECT_FALSE(p.takePasswordsNotPersistentNotice());
    for (std::size_t i = 0; i < kIds.size(); ++i) {
      p.sortBoxId(kIds[i], kSecrets[i]);
      ASSERT_TRUE(p.saveProperty(kIds[i]));
    }
  }
  // A new run: a new connection to the service and a new store.
  std::shared_ptr<CredentialStore> again = OpenSecretServiceStore();
  ASSERT_TRUE(again);
  KDProperty next({again, kLanguageFile});
  ASSERT_TRUE(next.loadProperty());
  EXPECT_EQ(next.m_strBoxID(), kIds[4]);
  EXPECT_EQ(SlotPasswords(next), std::vector<std::string>(kSecrets.rbegin(), kSecrets.rend()));
  ExpectNoFileHolds(docs.dir(), kSecrets);

  // A sixth box pushes the first out of the list and out of the keyring.
  next.sortBoxId("KEYRINGBOX6", "kr-Secret#6");
  EXPECT_EQ(again->Find(kIds[0]).status, CredentialStore::Status::NotFound);
  CredentialStore::Lookup sixth = again->Find("KEYRINGBOX6");
  EXPECT_EQ(sixth.status, CredentialStore::Status::Found);
  EXPECT_EQ(sixth.password, "kr-Secret#6");

  for (const auto& line : log.Texts()) {
    for (const auto& secret : kSecrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  for (const auto& id : kIds) again->Remove(id);
  again->Remove("KEYRINGBOX6");
  EXPECT_EQ(again->Find(kIds[1]).status, CredentialStore::Status::NotFound);
}

TEST(NoSecretService, PasswordsStayInMemoryForTheRunAndTheUserIsToldOnce) {
  if (!std::getenv("ZARNEX_NO_SECRET_SERVICE_TEST")) GTEST_SKIP() << "needs a bus address that leads nowhere";
  testsupport::LogCapture log;
  TempDocuments docs("no-keyring");
  EXPECT_EQ(OpenSecretServiceStore(), nullptr);

  KDProperty p({nullptr, kLanguageFile});  // the default choice falls back to memory
  EXPECT_FALSE(p.passwordsPersistent());
  EXPECT_TRUE(p.takePasswordsNotPersistentNotice());
  EXPECT_FALSE(p.takePasswordsNotPersistentNotice());
  EXPECT_TRUE(log.Contains("remembered for this run only"));
  for (std::size_t i = 0; i < kIds.size(); ++i) {
    p.sortBoxId(kIds[i], kSecrets[i]);
    ASSERT_TRUE(p.saveProperty(kIds[i]));
  }
  ASSERT_TRUE(p.loadProperty());
  EXPECT_EQ(SlotPasswords(p), std::vector<std::string>(kSecrets.rbegin(), kSecrets.rend()));
  ExpectNoFileHolds(docs.dir(), kSecrets);

  // The next run remembers the boxes but not their passwords.
  KDProperty next({nullptr, kLanguageFile});
  ASSERT_TRUE(next.loadProperty());
  EXPECT_EQ(next.mBoxID5(), kIds[0]);
  EXPECT_EQ(SlotPasswords(next), std::vector<std::string>(5, ""));
}

}  // namespace

// A session bus that accepts and never answers: the keyring is given up at the deadline
// and the passwords stay in memory (the bus address is this test's own).
TEST(SilentSecretService, IsGivenUpAtTheDeadline) {
  if (!std::getenv("ZARNEX_SILENT_BUS_TEST")) GTEST_SKIP() << "runs alone, with a bus address of its own";
  testsupport::TempDir dir("zarnex-silent-bus");
  const std::string path = dir.Path() + "/bus";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  path.copy(sa.sun_path, sizeof sa.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(listener, 16), 0);  // connections wait in the backlog, unanswered
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  testsupport::LogCapture log;
  EXPECT_EQ(OpenSecretServiceStore(std::chrono::milliseconds(300)), nullptr);
  EXPECT_TRUE(log.Contains("Secret Service: no answer within 300 ms"));
  ::close(listener);
}
