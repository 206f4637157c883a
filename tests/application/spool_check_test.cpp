// The spool's check at the start: a folder this account may write in, or
// one missing from such a folder, passes; anything else is named with what
// is wrong with it, and the check itself makes and changes nothing.
#include "application/spool_check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace talav {
namespace {

namespace fs = std::filesystem;

// What a Result says is wrong, or an empty text when it went well.
std::string WrongIn(const Result<void>& result) { return result ? "" : result.error().message; }

class SpoolCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/talav-spool-check-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    top_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(top_ / "locked", fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(top_, ignored);
  }
  fs::path top_;
};

struct Case {
  const char* name;
  const char* spool;    // under the test's folder
  const char* problem;  // a part of the sentence, or "" where the spool is fine
};

TEST_F(SpoolCheck, NamesTheSpoolAndWhatIsWrong) {
  fs::create_directory(top_ / "spool");
  std::ofstream(top_ / "file") << "x";
  const Case cases[] = {
      {"an existing folder", "spool", ""},
      {"a missing folder, made at the first save", "new", ""},
      {"the same with a slash at its end", "new/", ""},
      {"a missing parent", "missing/spool", "cannot be made: "},
      {"a parent missing further up", "missing/x/spool", "missing/x does not exist"},
      {"a file where the spool should be", "file", "is not a folder"},
      {"a file where the parent should be", "file/spool", "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path spool = top_ / c.spool;
    const std::string problem = WrongIn(CheckSpool(spool));
    if (*c.problem == 0) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find("the spool " + spool.string()), std::string::npos) << problem;
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
  EXPECT_FALSE(fs::exists(top_ / "new")) << "the check made the spool";
}

// Mode bits do not stop root; the fault tests run the program as nobody
// for this, and on a read-only file system.
TEST_F(SpoolCheck, AFolderThisAccountMayNotWriteInIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes whatever the mode; tests/faults runs this as nobody";
  fs::create_directory(top_ / "locked");
  fs::permissions(top_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_NE(WrongIn(CheckSpool(top_ / "locked")).find("may not write in it"), std::string::npos);
  EXPECT_NE(WrongIn(CheckSpool(top_ / "locked" / "spool")).find("cannot be made: in "), std::string::npos);
}

}  // namespace
}  // namespace talav
