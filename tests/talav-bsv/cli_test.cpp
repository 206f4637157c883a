// talav-bsv run as the build and a person run it: the files it writes or
// leaves alone, its messages and exit statuses, in a scratch directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/screen_image.hpp"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out, err;
};

// The tool runs in `dir_`; what it prints is caught beside that directory,
// so the directory holds only the files the tool was given or wrote.
class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/talav-bsv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    dir_ = root_ / "work";
    fs::create_directory(dir_);
  }
  void TearDown() override { fs::remove_all(root_); }

  Result Run(const std::string& arguments) {
    const std::string command =
        "cd " + dir_.string() + " && " + TALAV_BSV + " " + arguments + " >../out.txt 2>../err.txt";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Read(root_ / "out.txt"), Read(root_ / "err.txt")};
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path root_, dir_;
};

TEST_F(Tool, FromAnsiWritesAWholeScreenImage) {
  Write("in.ans",
        "\x1b[1;33mA\x1b[0m\x1a"
        "SAUCE00");
  const Result r = Run("from-ansi in.ans OUT.BSV");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string image = Read(dir_ / "OUT.BSV");
  ASSERT_EQ(image.size(), 4007u);
  EXPECT_EQ(image.substr(0, 7), std::string("\xFD\x00\xB8\x00\x00\xA0\x0F", 7));
  EXPECT_EQ(image.substr(7, 4), std::string("A\x0E \x07"));
  EXPECT_EQ(image.substr(4005), std::string(" \x07"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"OUT.BSV", "in.ans"}));
}

TEST_F(Tool, WarningsGoToStandardErrorAndTheImageIsStillWritten) {
  std::string art;
  for (int i = 0; i < 26; ++i) art += "line\r\n";
  Write("in.ans", art);
  const Result r = Run("from-ansi in.ans OUT.BSV");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("in.ans: warning: the art goes on past row 25"), std::string::npos) << r.err;
  EXPECT_EQ(Read(dir_ / "OUT.BSV").size(), 4007u);
}

TEST_F(Tool, DamagedArtWritesNothingAndLeavesAnOldImageAlone) {
  Write("in.ans", "good start \x1b[1;3");
  Write("OLD.BSV", "the old image");
  const Result fresh = Run("from-ansi in.ans NEW.BSV");
  EXPECT_NE(fresh.status, 0);
  EXPECT_NE(fresh.err.find("in.ans: byte 11 (row 1, column 12): escape sequence"), std::string::npos) << fresh.err;
  const Result over = Run("from-ansi in.ans OLD.BSV");
  EXPECT_NE(over.status, 0);
  EXPECT_EQ(Read(dir_ / "OLD.BSV"), "the old image");
  EXPECT_EQ(Names(), (std::vector<std::string>{"OLD.BSV", "in.ans"}));
}

TEST_F(Tool, UnreadableInputAndUnwritableOutputAreNamed) {
  const Result missing = Run("from-ansi none.ans OUT.BSV");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("none.ans: cannot open"), std::string::npos) << missing.err;
  const Result folder = Run("from-ansi . OUT.BSV");
  EXPECT_NE(folder.status, 0);
  EXPECT_NE(folder.err.find("is a directory"), std::string::npos) << folder.err;
  Write("in.ans", "art");
  const Result nowhere = Run("from-ansi in.ans no/such/OUT.BSV");
  EXPECT_NE(nowhere.status, 0);
  EXPECT_NE(nowhere.err.find("no/such/OUT.BSV: cannot create"), std::string::npos) << nowhere.err;
  fs::create_directory(dir_ / "OUT.BSV");
  const Result ontoFolder = Run("from-ansi in.ans OUT.BSV");
  EXPECT_NE(ontoFolder.status, 0);
  EXPECT_NE(ontoFolder.err.find("cannot replace it"), std::string::npos) << ontoFolder.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"OUT.BSV", "in.ans"}));
}

TEST_F(Tool, ShowDrawsTheCellsInThePaletteColoursAndGlyphs) {
  talav::ScreenImage image;
  image.data.assign(4000, 0);
  for (std::size_t i = 0; i < 4000; i += 2) image.data[i] = ' ', image.data[i + 1] = 0x07;
  image.data[0] = 0x8F;  // Å, brown on blue
  image.data[1] = 0x16;
  image.data[2] = 0xDB;  // a full block, bright yellow blinking on black
  image.data[3] = 0x8E;
  Write("IMAGE.BSV", talav::SerializeScreenImage(image));
  const Result r = Run("show IMAGE.BSV");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string firstRow = r.out.substr(0, r.out.find('\n'));
  EXPECT_TRUE(
      firstRow.starts_with("\x1b[0;38;2;170;85;0;48;2;0;0;170m\xC3\x85"
                           "\x1b[0;5;38;2;255;255;85;48;2;0;0;0m\xE2\x96\x88"
                           "\x1b[0;38;2;170;170;170;48;2;0;0;0m   "))
      << firstRow.substr(0, 120);
  EXPECT_TRUE(firstRow.ends_with("\x1b[0m"));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 25);
}

TEST_F(Tool, ShowRefusesDamagedImages) {
  Write("short.BSV", std::string("\xFD\x00\xB8", 3));
  Write("cut.BSV", std::string("\xFD\x00\xB8\x00\x00\xA0\x0F", 7) + "only a little");
  const Result shortFile = Run("show short.BSV");
  EXPECT_NE(shortFile.status, 0);
  EXPECT_NE(shortFile.err.find("short.BSV: damaged image: 3 bytes, shorter than the 7-byte header"), std::string::npos)
      << shortFile.err;
  EXPECT_EQ(shortFile.out, "");
  const Result cut = Run("show cut.BSV");
  EXPECT_NE(cut.status, 0);
  EXPECT_NE(cut.err.find("fewer than the header's length promises"), std::string::npos) << cut.err;
  const Result missing = Run("show none.BSV");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("none.BSV: cannot open"), std::string::npos) << missing.err;
}

TEST_F(Tool, ShowWarnsAboutAnImageThatIsNotAWholeScreen) {
  talav::ScreenImage image;
  image.offset = 160;
  image.data = {'R', 0x04};
  Write("ROW2.BSV", talav::SerializeScreenImage(image));
  const Result r = Run("show ROW2.BSV");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("not a whole text screen (segment B800, offset A0, length 2)"), std::string::npos) << r.err;
  const std::string secondRow = r.out.substr(r.out.find('\n') + 1);
  EXPECT_TRUE(secondRow.starts_with("\x1b[0;38;2;170;0;0;48;2;0;0;0mR")) << secondRow.substr(0, 40);
}

TEST_F(Tool, HelpAndUsage) {
  const Result help = Run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("talav-bsv from-ansi IN.ans OUT.BSV"), std::string::npos);
  EXPECT_NE(help.out.find("talav-bsv show IMAGE.BSV"), std::string::npos);
  for (const char* wrong : {"", "show", "from-ansi a.ans", "convert a b", "show a b"}) {
    const Result r = Run(wrong);
    EXPECT_EQ(r.status, 2) << wrong;
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << wrong;
  }
}

}  // namespace
