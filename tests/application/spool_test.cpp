// The spool's names and files: names that tell time, role and node and
// sort by time, a node that can never steer a path, files that never
// replace another, owner-only modes, and every injected failure mapped to
// the save's message with nothing left in the spool.
#include "application/spool.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "console/key_names.hpp"
#include "faulty_file_system.hpp"
#include "harness.hpp"

namespace talav {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;
using testing::ReadFile;
using Step = FaultyFileSystem::Step;

constexpr std::time_t kSolstice = 1797970500;  // 2026-12-22 20:15:00 UTC
constexpr std::string_view kApplication = "ARTIST\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\n";

TEST(SpoolNames, TellTheUtcTimeRoleNodeAndNumber) {
  EXPECT_EQ(SpoolFileName({kSolstice, "ARTIST", "node3"}, 1), "20261222T201500Z-ARTIST-node3-1.APP");
  EXPECT_EQ(SpoolFileName({kSolstice + 59, "PROGRAMMER", "local"}, 12), "20261222T201559Z-PROGRAMMER-local-12.APP");
  EXPECT_EQ(SpoolFileName({kSolstice, "DIST SITE", ""}, 2), "20261222T201500Z-DISTSITE-local-2.APP");
}

TEST(SpoolNames, KeepOnlyTheLettersAndDigitsOfANode) {
  struct Case {
    std::string_view given, token;
  };
  const Case cases[] = {
      {"node3", "node3"},
      {"../../etc/passwd", "etcpasswd"},
      {"/", "local"},
      {"", "local"},
      {"a b\tc\r\n;rm -rf *", "abcrmrf"},
      {"%s%n$(id)`x`", "snidx"},
      {std::string_view("n\0de\x8F\xFF"
                        "7",
                        7),
       "nde7"},                                        // NUL and CP437 bytes
      {"0123456789abcdefghijkl", "0123456789abcdef"},  // at most 16
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameToken(c.given, "local"), c.token) << TextNotation(c.given);
    const std::string name = SpoolFileName({kSolstice, "ARTIST", c.given}, 1);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name, "20261222T201500Z-ARTIST-" + std::string(c.token) + "-1.APP");
  }
}

TEST(SpoolNames, SortInTheOrderOfTime) {
  const std::time_t times[] = {kSolstice - 86400 * 400, kSolstice - 1,          kSolstice,
                               kSolstice + 9,           kSolstice + 10,         kSolstice + 60,
                               kSolstice + 3600,        kSolstice + 86400 * 10, kSolstice + 86400 * 366};
  std::vector<std::string> names;
  for (const std::time_t when : times) names.push_back(SpoolFileName({when, "ARTIST", "node1"}, 1));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

class SpoolTest : public testing::ScratchDirectory {
 protected:
  void TearDown() override {
    umask(previousMask_);
    testing::ScratchDirectory::TearDown();
  }

  // Everything in the spool, hidden files too.
  std::set<std::string> InSpool() const {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(spool_, error)) names.insert(entry.path().filename().string());
    return names;
  }

  static mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  const fs::path spool_ = "spool";
  const SpoolEntry entry_{kSolstice, "ARTIST", "node3"};
  mode_t previousMask_ = umask(0);  // no mask to hide a mode that is too open
};

// Both ways of making the new file: unnamed, or under a hidden temporary
// name where the file system cannot make unnamed files.
TEST_F(SpoolTest, FilesUnderTheLowestFreeNumberAndNeverReplaces) {
  for (const bool unnamedFiles : {true, false}) {
    SCOPED_TRACE(unnamedFiles ? "unnamed new file" : "named new file");
    fs::remove_all(spool_);
    fs::create_directory(spool_);
    // Someone else's file under exactly the first name, and a gap after a
    // third: the first free number is taken, and nothing is replaced.
    const std::string first = SpoolFileName(entry_, 1);
    const std::string third = SpoolFileName(entry_, 3);
    std::ofstream(spool_ / first) << "THEIRS";
    std::ofstream(spool_ / third) << "THIRD";
    FaultyFileSystem files(Step::kNone, 0);
    if (!unnamedFiles) files.WithoutUnnamedFiles();
    std::vector<std::string> filed;
    for (int save = 0; save < 2; ++save) {
      std::string name;
      ASSERT_TRUE(SpoolFile(files, spool_, entry_, kApplication, &name).has_value());
      filed.push_back(name);
    }
    EXPECT_EQ(filed, (std::vector<std::string>{SpoolFileName(entry_, 2), SpoolFileName(entry_, 4)}));
    EXPECT_EQ(ReadFile(spool_ / first), "THEIRS");
    EXPECT_EQ(ReadFile(spool_ / third), "THIRD");
    for (const auto& name : filed) {
      EXPECT_EQ(ReadFile(spool_ / name), kApplication);
      EXPECT_EQ(ModeOf(spool_ / name), 0600u);
    }
    EXPECT_EQ(InSpool(), (std::set<std::string>{first, filed[0], third, filed[1]}));  // no temporary
  }
}

TEST_F(SpoolTest, AMissingSpoolIsMadeForTheOwnerOnlyAnExistingOneIsLeftAsItIs) {
  ASSERT_TRUE(SpoolFile(RealFileSystem(), spool_, entry_, kApplication).has_value());
  EXPECT_EQ(ModeOf(spool_), 0700u);
  chmod(spool_.c_str(), 0750);
  ASSERT_TRUE(SpoolFile(RealFileSystem(), spool_, entry_, kApplication).has_value());
  EXPECT_EQ(ModeOf(spool_), 0750u);
  EXPECT_EQ(InSpool().size(), 2u);
}

TEST_F(SpoolTest, AMissingParentIsAnAccessErrorAndNothingIsMade) {
  const auto saved = SpoolFile(RealFileSystem(), "missing/spool", entry_, kApplication);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code, 75);
  EXPECT_FALSE(fs::exists("missing"));
}

TEST_F(SpoolTest, LeftoversOfKilledSavesAreRemovedByTheNextOne) {
  fs::create_directory(spool_);
  const std::string dead = ".SPOOL.APP.99999999";  // above any process number
  std::ofstream(spool_ / dead) << "half";
  FaultyFileSystem files(Step::kNone, 0);
  files.WithoutUnnamedFiles();
  ASSERT_TRUE(SpoolFile(files, spool_, entry_, kApplication).has_value());
  EXPECT_EQ(InSpool(), std::set<std::string>{SpoolFileName(entry_, 1)});
}

struct SpoolFaultCase {
  const char* name;
  Step step;
  int error;
  int code;  // the stop code the failure must give
};
void PrintTo(const SpoolFaultCase& c, std::ostream* os) { *os << c.name; }

class SpoolFaults : public SpoolTest, public ::testing::WithParamInterface<SpoolFaultCase> {};

TEST_P(SpoolFaults, GiveTheSaveMessageAndLeaveNothingInTheSpool) {
  for (const bool unnamedFiles : {true, false}) {
    // A named new file is never linked, an unnamed one never renamed.
    if (!unnamedFiles && GetParam().step == Step::kLink) continue;
    if (unnamedFiles && GetParam().step == Step::kRename) continue;
    SCOPED_TRACE(unnamedFiles ? "unnamed new file" : "named new file");
    fs::remove_all(spool_);
    fs::create_directory(spool_);
    std::ofstream(spool_ / "EARLIER.APP") << "EARLIER";
    FaultyFileSystem files(GetParam().step, GetParam().error);
    if (!unnamedFiles) files.WithoutUnnamedFiles();
    const auto saved = SpoolFile(files, spool_, entry_, kApplication);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code, GetParam().code);
    EXPECT_EQ(InSpool(), std::set<std::string>{"EARLIER.APP"});
    EXPECT_EQ(ReadFile(spool_ / "EARLIER.APP"), "EARLIER");
  }
}

INSTANTIATE_TEST_SUITE_P(Spool, SpoolFaults,
                         ::testing::Values(SpoolFaultCase{"SpoolNotMade", Step::kMakeDirectory, EACCES, 75},
                                           SpoolFaultCase{"NoEntryForTheSpool", Step::kMakeDirectory, ENOSPC, 67},
                                           SpoolFaultCase{"ReadOnlyFileSystem", Step::kOpen, EROFS, 75},
                                           SpoolFaultCase{"SpoolNotWritable", Step::kOpen, EACCES, 75},
                                           SpoolFaultCase{"NoFileHandles", Step::kOpen, EMFILE, 67},
                                           SpoolFaultCase{"DiskFullOnWrite", Step::kWrite, ENOSPC, 61},
                                           SpoolFaultCase{"DiskFullAfterAPartialWrite", Step::kShortWrite, ENOSPC, 61},
                                           SpoolFaultCase{"FileSizeLimit", Step::kWrite, EFBIG, 61},
                                           SpoolFaultCase{"DiskFullOnFlush", Step::kSync, EIO, 61},
                                           SpoolFaultCase{"DiskFullOnClose", Step::kClose, ENOSPC, 61},
                                           SpoolFaultCase{"NoEntryForTheName", Step::kLink, ENOSPC, 67},
                                           SpoolFaultCase{"NamingRefused", Step::kRename, EXDEV, 75}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace talav
