// talav-headless run as a script would run it: output, exit status and
// messages, in a scratch directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/screen_image.hpp"

namespace {

struct Result {
  int status;
  std::string out, err;
};

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/talav-driver-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    talav::ScreenImage image;
    image.data.assign(4000, 'T');
    std::ofstream(dir_ / "TALAV.BSV", std::ios::binary) << talav::SerializeScreenImage(image);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the driver in the scratch directory with `keys` on standard input.
  Result Run(const std::string& arguments, const std::string& keys) {
    std::ofstream(dir_ / "keys.txt", std::ios::binary) << keys;
    const std::string command =
        "cd " + dir_.string() + " && " + TALAV_HEADLESS + " " + arguments + " <keys.txt >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Read("out.txt"), Read("err.txt")};
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

int CountLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

TEST_F(Driver, WithoutOptionsWritesOnlyTheLastScreen) {
  const Result r = Run("", "<Down><Esc>");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(CountLines(r.out, "Screen "), 1);
  EXPECT_TRUE(r.out.starts_with("Screen 0 25 23 1 4\n" + std::string(80, 'T') + "\n"));
  EXPECT_EQ(CountLines(r.out, ""), 1 + 25 + 25);
}

TEST_F(Driver, ScreensComeBeforeEveryKeyAndAtTheEndInterleavedWithTheTrace) {
  const Result r = Run("--trace --screens -", "<Down><Esc>");
  EXPECT_EQ(CountLines(r.out, "Screen "), 3);
  const std::size_t secondKey = r.out.find("PollKey \"<Esc>\"");
  ASSERT_NE(secondKey, std::string::npos);
  EXPECT_EQ(r.out.rfind("Screen 0 25 23 1 4\n", secondKey), r.out.rfind("Screen ", secondKey));
  EXPECT_TRUE(r.out.substr(secondKey).find("EndProgram\nScreen 0 25 23 1 4\n") != std::string::npos);
}

TEST_F(Driver, ScriptFromAFileAndTraceAlone) {
  std::ofstream(dir_ / "script.keys") << "<Esc>";
  const Result r = Run("--trace script.keys", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(CountLines(r.out, "Screen "), 0);
  EXPECT_TRUE(r.out.ends_with("PollKey \"<Esc>\"\nEndProgram\n"));
}

TEST_F(Driver, RunEndsWhenTheScriptIsUsedUp) {
  const Result r = Run("--trace", "<Down>");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("PrintText \"<xFE>\"\n"));
}

TEST_F(Driver, FatalStopGivesItsCodeAndMessageAndTheMissingFile) {
  std::filesystem::remove(dir_ / "TALAV.BSV");
  const Result r = Run("--trace", "<Esc>");
  EXPECT_EQ(r.status, 53);
  // The PC's message, then which file it was and where it was looked for.
  EXPECT_EQ(r.err, "File not found in module TALAV    at address 1A2F:0163\ntalav-headless: TALAV.BSV is not in .\n");
  EXPECT_TRUE(r.out.ends_with("LoadScreenImage \"TALAV.BSV\"\nStopWithError 53\n"));
}

TEST_F(Driver, BadScriptsAndUsageAreRefusedBeforeAnythingRuns) {
  const Result bad = Run("--trace", "<Down>\n<Nope>");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find(":2:1:"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(Run("--frobnicate", "").status, 2);
  EXPECT_EQ(Run("a b", "").status, 2);
  EXPECT_EQ(Run("missing.keys", "").status, 2);
  const Result noSpool = Run("--spool", "<Esc>");
  EXPECT_EQ(noSpool.status, 2);
  EXPECT_TRUE(noSpool.err.starts_with("talav-headless: --spool needs DIR\nusage:")) << noSpool.err;
  EXPECT_EQ(noSpool.out, "");
}

}  // namespace
