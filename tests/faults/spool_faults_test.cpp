// The spool run for real: every saved application is filed under a name of
// its own that sorts by time, no file is ever replaced, and a spool that
// cannot be written stops the program with the save's message before the
// application file is touched. A kill in the middle of a save leaves no
// part of an application under a final name.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "application/spool.hpp"
#include "real_faults.hpp"

namespace talav::faults {
namespace {

const std::string kOtherApplication = "PROGRAMMER\r\nM1\r\nM2\r\nM3\r\nM4\r\nM5\r\nM6\r\n";

class SpoolFaults : public RealFaults {
 protected:
  void SetUp() override {
    RealFaults::SetUp();
    spool_ = top_ / "spool";
  }

  RunOptions WithSpool(RunOptions options = {}) {
    options.arguments = {"--spool", spool_.string(), "--node", "../node 7;"};
    return options;
  }

  static mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  // The spool's files (without hidden ones, which are checked apart).
  std::vector<std::string> SpoolFiles() const {
    const std::set<std::string> all = FilesIn(spool_);
    return {all.begin(), all.end()};
  }

  fs::path spool_;
};

// "<UTC time>-PROGRAMMER-node7-<host>-<n>.APP"; the node came in as "../node 7;".
const std::string kHostPart = HostToken(ThisHost()).empty() ? "" : "-" + HostToken(ThisHost());
const std::regex kSpoolName("([0-9]{8}T[0-9]{6}Z)-PROGRAMMER-node7" + kHostPart + "-([0-9]+)\\.APP");

std::string UtcSecond(std::time_t when) { return SpoolFileName({when, "", ""}, 1).substr(0, 16); }

TEST_F(SpoolFaults, EverySaveIsFiledUnderANameOfItsOwnSortedByTime) {
  FillDirectory();
  // Two saves in one run, then one more run: three applications.
  std::ofstream(top_ / "keys.txt", std::ios::binary)
      << SavingScript() << " <Enter>"
      << "<Enter>M1<Enter><Down><Enter>M2<Enter><Down><Enter>M3<Enter><Down>"
      << "<Enter>M4<Enter><Down><Enter>M5<Enter><Down><Enter>M6<Enter><Down><Esc>";
  const std::string before = UtcSecond(std::time(nullptr));
  Outcome outcome = Run(WithSpool());
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::ofstream(top_ / "keys.txt", std::ios::binary) << SavingScript();
  outcome = Run(WithSpool());
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string after = UtcSecond(std::time(nullptr));

  EXPECT_EQ(ModeOf(spool_), 0700u);
  const std::vector<std::string> names = SpoolFiles();  // in name order
  ASSERT_EQ(names.size(), 3u);
  const std::vector<std::string> inOrderOfSaving = {kNewApplication, kOtherApplication, kNewApplication};
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(names[i], parts, kSpoolName));
    EXPECT_GE(parts[1].str(), before);
    EXPECT_LE(parts[1].str(), after);
    EXPECT_EQ(ReadFile(spool_ / names[i]), inOrderOfSaving[i]);
    EXPECT_EQ(ModeOf(spool_ / names[i]), 0600u);
  }
  // The working directory's file is written as without a spool.
  EXPECT_EQ(ReadFile(dir_ / kApplication), kNewApplication);
}

// Every name the save could take first, for each second around the run,
// is already there: the save takes the next number and replaces nothing.
TEST_F(SpoolFaults, ANameThatExistsIsNeverReplaced) {
  FillDirectory();
  fs::create_directory(spool_);
  const std::time_t now = std::time(nullptr);
  std::set<std::string> theirs;
  for (std::time_t when = now - 2; when <= now + 120; ++when) {
    const std::string name = SpoolFileName({when, "PROGRAMMER", "node7", ThisHost()}, 1);
    Write(spool_ / name, "THEIRS\r\n");
    theirs.insert(name);
  }
  const Outcome outcome = Run(WithSpool());
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::vector<std::string> ours;
  for (const auto& name : SpoolFiles()) {
    if (theirs.contains(name)) {
      EXPECT_EQ(ReadFile(spool_ / name), "THEIRS\r\n") << name;
    } else {
      ours.push_back(name);
    }
  }
  ASSERT_EQ(ours.size(), 1u);
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(ours[0], parts, kSpoolName));
  EXPECT_EQ(parts[2].str(), "2");
  EXPECT_EQ(ReadFile(spool_ / ours[0]), kNewApplication);
}

enum class Fault { kMissingParent, kSpoolIsAFile, kNoWritePermission, kReadOnlyFileSystem, kFull, kFileSizeLimit };

struct SpoolFault {
  const char* name;
  Fault fault;
  int code;  // 0: refused at the start, with status 2
  ErrorPlace where;
};
void PrintTo(const SpoolFault& c, std::ostream* os) { *os << c.name; }

class SpoolFaultCases : public SpoolFaults, public ::testing::WithParamInterface<SpoolFault> {
 protected:
  // Makes the fault; returns why it cannot be made on this machine, or an
  // empty text.
  std::string Make(Fault fault, RunOptions& options) {
    switch (fault) {
      case Fault::kMissingParent: spool_ = top_ / "missing" / "spool"; break;
      case Fault::kSpoolIsAFile: Write(spool_, "NOT A DIRECTORY\r\n"); break;
      case Fault::kNoWritePermission:
        fs::create_directory(spool_);
        // Permission bits do not stop root, so the program runs as nobody.
        if (geteuid() == 0) {
          if (chown(spool_.c_str(), kNobody, kNobody) != 0) return "cannot give the spool to nobody";
          options.user = kNobody;
        }
        chmod(spool_.c_str(), 0500);
        break;
      case Fault::kReadOnlyFileSystem:
        if (!MountSpool("size=256k,mode=0700")) return "cannot mount a tmpfs (" + MountFailure() + ")";
        if (mount(nullptr, spool_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
          return std::string("cannot remount the tmpfs read-only: ") + std::strerror(errno);
        }
        break;
      case Fault::kFull: {
        if (!MountSpool("size=64k,mode=0700")) return "cannot mount a tmpfs (" + MountFailure() + ")";
        std::ofstream filler(spool_ / "FILLER", std::ios::binary);
        const std::string block(4096, 'F');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
        break;
      }
      case Fault::kFileSizeLimit: options.fileSize = 20; break;
    }
    return {};
  }

 private:
  bool MountSpool(const std::string& options) {
    fs::create_directory(spool_);
    return MountTmpfs(options, spool_);
  }
};

// The application file is left as it was, since the spool is checked at
// the start and comes first at the save, and the spool holds no part of
// the new application.
TEST_P(SpoolFaultCases, StopWithTheSaveMessageBeforeTheApplicationFileIsTouched) {
  FillDirectory();
  RunOptions options;
  if (const std::string refusal = Make(GetParam().fault, options); !refusal.empty()) {
    GTEST_SKIP() << refusal << "; tests/application injects the same fault into the file calls";
  }
  const Outcome outcome = Run(WithSpool(options));
  if (GetParam().code == 0) {
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("the spool " + spool_.string()), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "") << "a screen was drawn";
  } else {
    ExpectStop(outcome, GetParam().code, GetParam().where);
  }
  ExpectPreviousApplicationAlone();
  if (fs::is_directory(spool_)) {
    std::set<std::string> left = FilesIn(spool_);
    left.erase("FILLER");
    EXPECT_EQ(left, std::set<std::string>{});
  }
  EXPECT_FALSE(fs::exists(top_ / "missing"));
}

INSTANTIATE_TEST_SUITE_P(
    Spool, SpoolFaultCases,
    ::testing::Values(SpoolFault{"MissingParent", Fault::kMissingParent, 0, {}},
                      SpoolFault{"SpoolIsAFile", Fault::kSpoolIsAFile, 0, {}},
                      SpoolFault{"NoWritePermission", Fault::kNoWritePermission, 0, {}},
                      SpoolFault{"ReadOnlyFileSystem", Fault::kReadOnlyFileSystem, 0, {}},
                      SpoolFault{"FullFileSystem", Fault::kFull, error::kDiskFull, place::kWriteApplication},
                      SpoolFault{"FileSizeLimit", Fault::kFileSizeLimit, error::kDiskFull, place::kWriteApplication}),
    [](const auto& param) { return std::string(param.param.name); });

// Killed once the spool's new file is written, before it is flushed and
// named: nothing is in the spool, the application file is as it was.
TEST_F(SpoolFaults, KilledWhileTheSpoolFileIsWritten) {
  FillDirectory();
  RunOptions options;
  options.stopAt = "written";
  const Outcome outcome = Run(WithSpool(options));
  ASSERT_TRUE(stoppedBeforeKill_) << "the shim did not stop the save";
  EXPECT_TRUE(outcome.killed);
  EXPECT_EQ(FilesIn(spool_), std::set<std::string>{});
  ExpectPreviousApplicationAlone();
}

// Killed just before the new application file takes its name: the spool
// already holds the whole application, the application file the old one.
TEST_F(SpoolFaults, KilledBeforeTheApplicationFileIsReplaced) {
  FillDirectory();
  RunOptions options;
  options.stopAt = "rename";
  const Outcome outcome = Run(WithSpool(options));
  ASSERT_TRUE(stoppedBeforeKill_) << "the shim did not stop the save";
  EXPECT_TRUE(outcome.killed);
  const std::vector<std::string> names = SpoolFiles();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], kSpoolName)) << names[0];
  EXPECT_EQ(ReadFile(spool_ / names[0]), kNewApplication);
  EXPECT_EQ(ReadFile(dir_ / kApplication), kOldApplication);
}

}  // namespace
}  // namespace talav::faults
