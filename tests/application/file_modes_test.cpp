// Modes whatever the umask: the spool is made 0700 and every new file,
// spooled or "TÅLÅV.APP", is 0600 under any umask the program is started
// with, so that the next save still works and no one else reads the
// distribution site's password. Both ways of making the new file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "application/application_file.hpp"
#include "application/spool.hpp"
#include "faulty_file_system.hpp"
#include "harness.hpp"

namespace talav {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;
using testing::ReadFile;

constexpr std::string_view kFirst = "ARTIST\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\n";
constexpr std::string_view kSecond = "ARTIST\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n";

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class FileModes : public testing::ScratchDirectory, public ::testing::WithParamInterface<mode_t> {
 protected:
  void SetUp() override {
    testing::ScratchDirectory::SetUp();
    previousMask_ = umask(GetParam());
  }
  void TearDown() override {
    umask(previousMask_);
    testing::ScratchDirectory::TearDown();
  }
  mode_t previousMask_ = 0;
};

TEST_P(FileModes, AreTheOwnersOnlyAndTheNextSaveWorks) {
  for (const bool unnamedFiles : {true, false}) {
    SCOPED_TRACE(unnamedFiles ? "unnamed new file" : "named new file");
    const fs::path spool = unnamedFiles ? "spool" : "spool-named";
    FaultyFileSystem files(FaultyFileSystem::Step::kNone, 0);
    if (!unnamedFiles) files.WithoutUnnamedFiles();
    const SpoolEntry entry{std::time(nullptr), "ARTIST", "node1"};
    std::string first;
    std::string second;
    ASSERT_TRUE(SpoolFile(files, spool, entry, kFirst, &first).has_value());
    EXPECT_EQ(ModeOf(spool), 0700u);
    ASSERT_TRUE(SpoolFile(files, spool, entry, kSecond, &second).has_value());  // the next session
    EXPECT_EQ(ModeOf(spool / first), 0600u);
    EXPECT_EQ(ModeOf(spool / second), 0600u);
    EXPECT_EQ(ReadFile(spool / second), kSecond);

    ASSERT_TRUE(ReplaceFile(files, ".", kApplicationFileName, kFirst).has_value());
    EXPECT_EQ(ModeOf(testing::kApplicationFile), 0600u);
    ASSERT_TRUE(ReplaceFile(files, ".", kApplicationFileName, kSecond).has_value());
    EXPECT_EQ(ModeOf(testing::kApplicationFile), 0600u);
    EXPECT_EQ(ReadFile(testing::kApplicationFile), kSecond);
  }
}

INSTANTIATE_TEST_SUITE_P(Umasks, FileModes, ::testing::Values(0277, 0, 022, 077, 0777),
                         [](const ::testing::TestParamInfo<mode_t>& mask) {
                           return "umask" + std::to_string(mask.param / 64) + std::to_string(mask.param / 8 % 8) +
                                  std::to_string(mask.param % 8);
                         });

}  // namespace
}  // namespace talav
