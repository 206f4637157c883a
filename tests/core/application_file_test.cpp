// Replacing the application file: whole or not at all, never through a
// read-only file, and every failure mapped to its message with the old
// application kept byte for byte and no temporary file left behind.
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/application_file.hpp"
#include "harness.hpp"

namespace talav {
namespace {

using testing::kApplicationFile;
using testing::ReadFile;

// Passes every call on to the real file system, except the one chosen to
// fail with the chosen error.
class FaultyFileSystem final : public FileSystem {
 public:
  enum class Step { kNone, kOpen, kWrite, kShortWrite, kSync, kLink, kClose, kRename, kChangeOwner };
  FaultyFileSystem(Step step, int error) : step_(step), error_(error) {}

  // Makes the file system one that cannot create unnamed files, so saving
  // takes its hidden temporary name instead.
  void WithoutUnnamedFiles() { unnamedFiles_ = false; }

  int Open(const char* path, int flags, int mode) override {
    if ((flags & O_WRONLY) != 0 && Fails(Step::kOpen)) return -1;  // not the directory sync
    if ((flags & O_TMPFILE) == O_TMPFILE && !unnamedFiles_) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return real_.Open(path, flags, mode);
  }
  long Write(int fd, const char* bytes, std::size_t count) override {
    if (step_ == Step::kShortWrite) {  // a few bytes fit, then the disk is full
      step_ = Step::kWrite;
      return real_.Write(fd, bytes, count < 3 ? count : 3);
    }
    if (Fails(Step::kWrite)) return -1;
    return real_.Write(fd, bytes, count);
  }
  int Sync(int fd) override { return Fails(Step::kSync) ? -1 : real_.Sync(fd); }
  int Close(int fd) override {
    const int result = real_.Close(fd);
    return Fails(Step::kClose) ? -1 : result;
  }
  int Link(int fd, const char* path) override { return Fails(Step::kLink) ? -1 : real_.Link(fd, path); }
  int Rename(const char* from, const char* to) override {
    return Fails(Step::kRename) ? -1 : real_.Rename(from, to);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    return Fails(Step::kRename) ? -1 : real_.RenameNoReplace(from, to);
  }
  int Unlink(const char* path) override { return real_.Unlink(path); }
  int ChangeOwner(int fd, uid_t user, gid_t group) override {
    return Fails(Step::kChangeOwner) ? -1 : real_.ChangeOwner(fd, user, group);
  }
  int MakeDirectory(const char* path, int mode) override { return real_.MakeDirectory(path, mode); }

 private:
  bool Fails(Step step) {
    if (step != step_) return false;
    errno = error_;
    return true;
  }
  FileSystem& real_ = RealFileSystem();
  Step step_;
  int error_;
  bool unnamedFiles_ = true;
};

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
  EXPECT_FALSE(ReplaceFile(RealFileSystem(), ".", kApplicationFileName, kNew).has_value());
  EXPECT_EQ(ReadFile(kApplicationFile), kNew);
  struct stat info {};
  ASSERT_EQ(stat(kApplicationFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(OtherFiles(), std::vector<std::string>{kApplicationFile});
}

TEST_F(ApplicationFileTest, ReadOnlyApplicationIsNotReplaced) {
  WriteOld();
  chmod(kApplicationFile.c_str(), 0444);
  const auto failure = ReplaceFile(RealFileSystem(), ".", kApplicationFileName, kNew);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code, 75);
  EXPECT_EQ(ReadFile(kApplicationFile), kOld);
}

TEST_F(ApplicationFileTest, ApplicationNameTakenByADirectoryIsAnAccessError) {
  std::filesystem::create_directory(kApplicationFile);
  const auto failure = ReplaceFile(RealFileSystem(), ".", kApplicationFileName, kNew);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code, 75);
}

TEST_F(ApplicationFileTest, LeftoversOfKilledSavesAreRemovedByTheNextSave) {
  const std::string dead = "." + kApplicationFile + ".99999999";  // above any process number
  const std::string running = "." + kApplicationFile + "." + std::to_string(getppid());
  std::ofstream(dead) << "half";
  std::ofstream(running) << "busy";
  EXPECT_FALSE(ReplaceFile(RealFileSystem(), ".", kApplicationFileName, kNew).has_value());
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(running));  // another save may be under way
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
  for (const bool hadOld : {true, false}) {
    if (hadOld) WriteOld();
    FaultyFileSystem files(GetParam().step, GetParam().error);
    const auto failure = ReplaceFile(files, ".", kApplicationFileName, kNew);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, GetParam().code);
    if (hadOld) {
      EXPECT_EQ(ReadFile(kApplicationFile), kOld);
      EXPECT_EQ(OtherFiles(), std::vector<std::string>{kApplicationFile});
      std::filesystem::remove(kApplicationFile);
    } else {
      EXPECT_EQ(OtherFiles(), std::vector<std::string>{});
    }
  }
}

using Step = FaultyFileSystem::Step;
INSTANTIATE_TEST_SUITE_P(
    ApplicationFile, SaveFaults,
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
