// Replacing the application file: whole or not at all, never through a
// read-only file, and every failure mapped to its message with the old
// application kept byte for byte and no temporary file left behind.
#include "application/application_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "faulty_file_system.hpp"
#include "harness.hpp"

namespace talav {
namespace {

using testing::FaultyFileSystem;
using testing::kApplicationFile;
using testing::ReadFile;
using Step = FaultyFileSystem::Step;

class ApplicationFileTest : public testing::ScratchDirectory {
 protected:
  static constexpr std::string_view kOld = "ARTIST\r\nOLD\r\n";
  static constexpr std::string_view kNew = "PROGRAMMER\r\nNEW\r\n";

  void WriteOld() { std::ofstream(kApplicationFile, std::ios::binary) << kOld; }

  // Everything in the directory but the screen images.
  static std::vector<std::string> OtherFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".BSV")) names.push_back(name);
    }
    return names;
  }
};

TEST_F(ApplicationFileTest, ContentsAreSevenCrLfLinesAndNothingElse) {
  const std::array<std::string, 7> lines{"DIST SITE", "A", "B", "C", "D", "E", ""};
  EXPECT_EQ(ApplicationFileContents(lines), "DIST SITE\r\nA\r\nB\r\nC\r\nD\r\nE\r\n\r\n");
}

TEST_F(ApplicationFileTest, ReplacesTheOldApplicationWithOwnerOnlyPermissions) {
  WriteOld();
  chmod(kApplicationFile.c_str(), 0644);
  EXPECT_TRUE(ReplaceFile(RealFileSystem(), ".", kApplicationFileName, kNew).has_value());
  EXPECT_EQ(ReadFile(kApplicationFile), kNew);
  struct stat info {};
  ASSERT_EQ(stat(kApplicationFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(OtherFiles(), std::vector<std::string>{kApplicationFile});
}

TEST_F(ApplicationFileTest, ReadOnlyApplicationIsNotReplaced) {
  WriteOld();
  chmod(kApplicationFile.c_str(), 0444);
  const auto saved = ReplaceFile(RealFileSystem(), ".", kApplicationFileName, kNew);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code, 75);
  EXPECT_EQ(ReadFile(kApplicationFile), kOld);
}

TEST_F(ApplicationFileTest, ApplicationNameTakenByADirectoryIsAnAccessError) {
  std::filesystem::create_directory(kApplicationFile);
  const auto saved = ReplaceFile(RealFileSystem(), ".", kApplicationFileName, kNew);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code, 75);
}

TEST_F(ApplicationFileTest, LeftoversOfKilledSavesAreRemovedByTheNextSave) {
  const std::string dead = "." + kApplicationFile + ".99999999";  // above any process number
  const std::string running = "." + kApplicationFile + "." + std::to_string(getppid());
  std::ofstream(dead) << "half";
  std::ofstream(running) << "busy";
  EXPECT_TRUE(ReplaceFile(RealFileSystem(), ".", kApplicationFileName, kNew).has_value());
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(running));  // another save may be under way
}

// Root (a sysop, a service) saving over a caller's application leaves it
// the caller's; the mode stays 0600. Both ways of making the new file.
TEST_F(ApplicationFileTest, ReplacedFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can save over another user's file";
  constexpr uid_t kNobody = 65534;
  for (const bool unnamedFiles : {true, false}) {
    SCOPED_TRACE(unnamedFiles ? "unnamed new file" : "named new file");
    WriteOld();
    ASSERT_EQ(chown(kApplicationFile.c_str(), kNobody, kNobody), 0);
    FaultyFileSystem files(Step::kNone, 0);
    if (!unnamedFiles) files.WithoutUnnamedFiles();
    EXPECT_TRUE(ReplaceFile(files, ".", kApplicationFileName, kNew).has_value());
    struct stat info {};
    ASSERT_EQ(stat(kApplicationFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile(kApplicationFile), kNew);
  }
}

// An owner that the process may not give (an unprivileged user saving over
// a group-writable file of someone else's) does not stop the save.
TEST_F(ApplicationFileTest, AnOwnerThatMayNotBeGivenDoesNotStopTheSave) {
  WriteOld();
  FaultyFileSystem files(Step::kChangeOwner, EPERM);
  EXPECT_TRUE(ReplaceFile(files, ".", kApplicationFileName, kNew).has_value());
  EXPECT_EQ(ReadFile(kApplicationFile), kNew);
  struct stat info {};
  ASSERT_EQ(stat(kApplicationFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(OtherFiles(), std::vector<std::string>{kApplicationFile});
}

struct FaultCase {
  const char* name;
  FaultyFileSystem::Step step;
  int error;
  int code;  // the stop code the failure must give
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SaveFaults : public ApplicationFileTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SaveFaults, KeepTheOldApplicationAndLeaveNothingBehind) {
  for (const bool unnamedFiles : {true, false}) {
    for (const bool hadOld : {true, false}) {
      if (!unnamedFiles && GetParam().step == Step::kLink) continue;  // a named file needs no link
      SCOPED_TRACE(std::string(unnamedFiles ? "unnamed" : "named") + " new file, " + (hadOld ? "" : "no ") + "old one");
      if (hadOld) WriteOld();
      FaultyFileSystem files(GetParam().step, GetParam().error);
      if (!unnamedFiles) files.WithoutUnnamedFiles();
      const auto saved = ReplaceFile(files, ".", kApplicationFileName, kNew);
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error().code, GetParam().code);
      if (hadOld) {
        EXPECT_EQ(ReadFile(kApplicationFile), kOld);
        EXPECT_EQ(OtherFiles(), std::vector<std::string>{kApplicationFile});
        std::filesystem::remove(kApplicationFile);
      } else {
        EXPECT_EQ(OtherFiles(), std::vector<std::string>{});
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ApplicationFile, SaveFaults,
                         ::testing::Values(FaultCase{"DiskFullOnWrite", Step::kWrite, ENOSPC, 61},
                                           FaultCase{"DiskFullAfterAPartialWrite", Step::kShortWrite, ENOSPC, 61},
                                           FaultCase{"QuotaOnWrite", Step::kWrite, EDQUOT, 61},
                                           FaultCase{"WriteRejected", Step::kWrite, EACCES, 75},
                                           FaultCase{"DiskFullOnFlush", Step::kSync, EIO, 61},
                                           FaultCase{"DiskFullOnClose", Step::kClose, ENOSPC, 61},
                                           FaultCase{"DirectoryNotWritable", Step::kOpen, EACCES, 75},
                                           FaultCase{"ReadOnlyFileSystem", Step::kOpen, EROFS, 75},
                                           FaultCase{"NoFileHandles", Step::kOpen, EMFILE, 67},
                                           FaultCase{"NoSystemFileHandles", Step::kOpen, ENFILE, 67},
                                           FaultCase{"NoDirectoryEntry", Step::kOpen, ENOSPC, 67},
                                           FaultCase{"Locked", Step::kOpen, EBUSY, 70},
                                           FaultCase{"NamingFails", Step::kLink, EACCES, 75},
                                           FaultCase{"RenameFails", Step::kRename, EXDEV, 75}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace talav
