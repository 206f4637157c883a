// An application that the spool holds is never reported as lost. When
// "TÅLÅV.APP" cannot be written after the spool copy is whole: where the
// spool suffices (a door's caller) the closing screen is shown and the run
// counts the application as saved in the spool only, with the reason;
// elsewhere the save's fatal stop comes as before, naming the spool file.
// Without a spool the failure is a fatal stop with the application lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "console/fatal_stop.hpp"
#include "harness.hpp"

namespace talav {
namespace {

namespace fs = std::filesystem;
using testing::kApplicationFile;
using testing::ReadFile;
using testing::RowText;

constexpr std::string_view kFiled = "ARTIST\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\n";
const std::string kArtistForm =
    "<Down><Enter><Enter>A<Enter><Down><Enter>B<Enter><Down><Enter>C<Enter><Down><Enter>D<Enter><Down>"
    "<Enter>E<Enter><Down><Enter>F<Enter><Esc>";

// The ways "TÅLÅV.APP" is found unwritable.
struct Blocker {
  const char* name;
  std::function<void()> plant;
};

const Blocker kBlockers[] = {
    {"a symlink at the name", [] { fs::create_symlink("/tmp/elsewhere", kApplicationFile); }},
    {"a directory at the name", [] { fs::create_directory(kApplicationFile); }},
    {"a read-only application",
     [] {
       std::ofstream(kApplicationFile) << "OLD";
       chmod(kApplicationFile.c_str(), 0400);
     }},
};

class SpoolOnly : public testing::ScratchDirectory {
 protected:
  static SaveSettings Spooled(bool suffices) {
    SaveSettings save;
    save.spool = "spool";
    save.spoolSuffices = suffices;
    return save;
  }
  static std::string OnlySpoolFile() {
    std::string found;
    int count = 0;
    for (const auto& entry : fs::directory_iterator("spool")) {
      found = entry.path().string();
      ++count;
    }
    return count == 1 ? found : "";
  }
  void Reset() {
    std::error_code ignored;
    fs::remove_all("spool", ignored);
    fs::remove(kApplicationFile, ignored);
  }
};

TEST_F(SpoolOnly, WhereTheSpoolSufficesTheCallerSeesTheClosingScreen) {
  for (const Blocker& blocker : kBlockers) {
    SCOPED_TRACE(blocker.name);
    Reset();
    blocker.plant();
    const auto closing = testing::RunScript(kArtistForm, Spooled(true));
    EXPECT_EQ(RowText(closing.screen, 1).substr(0, 16), "PRESS SPACENNNNN");
    const auto run = testing::RunScript(kArtistForm + " <Esc>", Spooled(true));
    EXPECT_EQ(run.end.status, 0);
    EXPECT_EQ(run.end.message, "");
    EXPECT_FALSE(run.end.applicationLost);
    EXPECT_EQ(run.end.applicationsSaved, 1);
    EXPECT_EQ(run.end.applicationsOnlyInSpool, 1);
    EXPECT_EQ(run.end.applicationFileProblem, "Path/File access error");
    EXPECT_EQ(run.end.spooledAs, "");
    fs::remove_all("spool");  // the closing-screen run's file
    const auto again = testing::RunScript(kArtistForm + " <Esc>", Spooled(true));
    ASSERT_NE(OnlySpoolFile(), "");
    EXPECT_EQ(ReadFile(OnlySpoolFile()), kFiled);
    EXPECT_EQ(again.end.applicationsOnlyInSpool, 1);
  }
}

TEST_F(SpoolOnly, ElsewhereTheSaveStopsButNamesTheWholeSpoolFile) {
  for (const Blocker& blocker : kBlockers) {
    SCOPED_TRACE(blocker.name);
    Reset();
    blocker.plant();
    const auto run = testing::RunScript(kArtistForm + " <Esc>", Spooled(false));
    EXPECT_EQ(run.end.status, error::kPathFileAccessError);
    EXPECT_FALSE(run.end.applicationLost);
    ASSERT_NE(OnlySpoolFile(), "");
    EXPECT_EQ(run.end.spooledAs, OnlySpoolFile());
    EXPECT_EQ(ReadFile(run.end.spooledAs), kFiled);
  }
}

TEST_F(SpoolOnly, WithoutASpoolTheApplicationIsLost) {
  kBlockers[0].plant();
  SaveSettings save;
  save.spoolSuffices = true;
  const auto run = testing::RunScript(kArtistForm + " <Esc>", save);
  EXPECT_EQ(run.end.status, error::kPathFileAccessError);
  EXPECT_TRUE(run.end.applicationLost);
  EXPECT_EQ(run.end.applicationsOnlyInSpool, 0);
  EXPECT_EQ(run.end.spooledAs, "");
}

// A save that succeeds counts nothing extra.
TEST_F(SpoolOnly, AWholeSaveIsInBoth) {
  const auto run = testing::RunScript(kArtistForm + " <Esc>", Spooled(true));
  EXPECT_EQ(run.end.applicationsSaved, 1);
  EXPECT_EQ(run.end.applicationsOnlyInSpool, 0);
  EXPECT_EQ(ReadFile(kApplicationFile), kFiled);
  EXPECT_EQ(ReadFile(OnlySpoolFile()), kFiled);
}

}  // namespace
}  // namespace talav
