// The fixture of the fault tests that run the real talav-headless: a
// scratch directory with the screen images and a previous application, a
// saving key script, small or read-only file systems mounted where a test
// wants them, and a run of the program under a chosen limit, user or
// stop moment.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/fatal_stop.hpp"

namespace talav::faults {

namespace fs = std::filesystem;

inline constexpr uid_t kNobody = 65534;
extern const std::string kApplication;
extern const std::string kOldApplication;
extern const std::string kNewApplication;  // what SavingScript() saves
extern const std::set<std::string> kImages;

// A programmer form with six answers, then the Esc that saves it.
std::string SavingScript();
// The stop's line on standard error.
std::string Message(int code, ErrorPlace where);
std::string ReadAll(int fd);
std::string ReadFile(const fs::path& file);

struct RunOptions {
  uid_t user = 0;                      // 0: as the test itself
  std::optional<rlim_t> fileSize;      // a limit on the size of written files
  std::string stopAt;                  // a moment for the stop shim, or none
  std::vector<std::string> arguments;  // before the key script
};

struct Outcome {
  bool exited = false;
  int status = -1;
  bool killed = false;
  std::string out, err;
};

class RealFaults : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The screen images and the previous application, as an installation
  // that was used once holds them.
  void FillDirectory();
  static void Write(const fs::path& file, const std::string& bytes);

  // Mounts a tmpfs of `options` on `at` (the application directory when
  // empty); false when the machine does not allow it.
  bool MountTmpfs(const std::string& options, fs::path at = {});
  // Why MountTmpfs failed, for a skip.
  static std::string MountFailure();

  // Runs talav-headless in the application directory with the saving
  // script, SIGXFSZ at its default as a shell gives it. With a stop moment,
  // the process is killed with SIGKILL as soon as the shim has stopped it
  // there.
  Outcome Run(const RunOptions& options);

  static std::set<std::string> FilesIn(const fs::path& directory);
  std::set<std::string> FilesInDirectory() const { return FilesIn(dir_); }

  // The previous application is there, unchanged, and nothing else is but
  // the images and `others`.
  void ExpectPreviousApplicationAlone(const std::set<std::string>& others = {});
  static void ExpectStop(const Outcome& outcome, int code, ErrorPlace where);

  fs::path top_;  // the key script, the application directory
  fs::path dir_;  // the application directory, the program's current one
  std::vector<fs::path> mounted_;
  bool stoppedBeforeKill_ = false;
  std::set<std::string> filesWhileStopped_;
};

}  // namespace talav::faults
