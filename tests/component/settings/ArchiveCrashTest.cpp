// A writer killed with SIGKILL at any moment never leaves an archive that fails to load:
// each archive holds the last complete save or the one before it, never a mix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "Platform/Files.h"
#include "settings/KDProperty.h"
#include "tests/support/LogCapture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBox = "CRASHBOX01";

// Every save of one generation writes the generation into several elements, spread
// over the file, so a torn file would show mixed generations.
void Stamp(KDProperty& p, int generation) {
  p.setM_nLastChnNum(generation);
  p.setM_nLastFreq(generation);
  p.setMFavChnArray(std::vector<int>(200, generation));
  p.setMExStrArray(std::vector<std::string>(100, std::string(150, 'a' + generation % 26)));
}

// Saves both archives again and again; after the first pair of saves it writes a byte
// to savedFd (the parent may wait for it, however busy the machine is).
[[noreturn]] void WriteForever(int savedFd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  KDProperty p({std::make_shared<MemoryCredentialStore>(), {}});
  for (int generation = 1;; ++generation) {
    Stamp(p, generation);
    p.saveProperty();
    p.saveProperty(kBox);
    if (generation == 1) {
      const char byte = 1;
      (void)!write(savedFd, &byte, 1);
      close(savedFd);
    }
  }
}

void ExpectOneGeneration(const KDPropertyValues& v) {
  ASSERT_EQ(v.m_nLastFreq, v.m_nLastChnNum);
  for (int x : v.mFavChnArray) ASSERT_EQ(x, v.m_nLastChnNum);
  ASSERT_EQ(v.mExStrArray.size(), 100u);
  for (const auto& s : v.mExStrArray) ASSERT_EQ(s, std::string(150, 'a' + v.m_nLastChnNum % 26));
}

TEST(ArchiveCrash, KillDuringSavesNeverLeavesAnArchiveThatFailsToLoad) {
  testsupport::LogCapture log;
  const fs::path docs = fs::temp_directory_path() / ("zarnex-crash-" + std::to_string(getpid()));
  fs::remove_all(docs);
  Platform::SetDocumentsDirOverride(docs);
  {
    // Generation 0 of both archives on disk before the first writer starts.
    KDProperty first({std::make_shared<MemoryCredentialStore>(), {}});
    Stamp(first, 0);
    ASSERT_TRUE(first.saveProperty());
    ASSERT_TRUE(first.saveProperty(kBox));
  }
  const fs::path dir = docs / "Zarnex 2012";

  std::random_device seedSource;
  const unsigned seed = seedSource();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayUs(0, 20000);
  constexpr int kRounds = 40;
  int newerBoxArchives = 0;  // rounds whose box archive came from a writer
  for (int round = 0; round < kRounds; ++round) {
    int saved[2];
    ASSERT_EQ(pipe(saved), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(saved[0]);
      WriteForever(saved[1]);
    }
    close(saved[1]);
    // Every other round the kill comes only after the writer's first pair of saves, so
    // however slowly a busy machine runs it, some kills find archives it wrote. The
    // others may land at any moment, also before its first save.
    if (round % 2 == 1) {
      char byte = 0;
      ASSERT_EQ(read(saved[0], &byte, 1), 1);
    }
    close(saved[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    KDPropertyValues main;
    auto mainText = Platform::ReadFileText(dir / "property.rtf");
    ASSERT_TRUE(mainText) << "round " << round;
    ArchiveResult mainRead = DecodeMainArchive(*mainText, main);
    ASSERT_TRUE(mainRead) << "round " << round << ": " << mainRead.error;
    ExpectOneGeneration(main);

    auto boxText = Platform::ReadFileText(dir / (std::string(kBox) + ".rtf"));
    ASSERT_TRUE(boxText) << "round " << round;
    KDPropertyValues box;
    ArchiveResult boxRead = DecodeBoxArchive(*boxText, box);
    ASSERT_TRUE(boxRead) << "round " << round << ": " << boxRead.error;
    ExpectOneGeneration(box);
    if (box.m_nLastChnNum > 0) ++newerBoxArchives;
  }
  EXPECT_GE(newerBoxArchives, kRounds / 2);
  Platform::SetDocumentsDirOverride({});
  fs::remove_all(docs);
}

}  // namespace
