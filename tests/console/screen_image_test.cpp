// Loading screen images: where their bytes land, what is ignored, and the
// stop code of every way a file can be bad.
#include "console/screen_image.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "console/console.hpp"
#include "console/program_end.hpp"
#include "frontends/headless/headless_frontend.hpp"
#include "harness.hpp"

namespace talav {
namespace {

class ScreenImageTest : public testing::ScratchDirectory {
 protected:
  HeadlessFrontEnd frontEnd_{{}};
  Console console_{frontEnd_, {"."}};

  // The stop code of loading `name`, or 0 when it loads.
  int LoadStatus(const std::string& name) {
    try {
      console_.LoadScreenImage(name);
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    return 0;
  }

  static void WriteBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

  static std::string Image(std::uint16_t segment, std::uint16_t offset, std::string data, std::uint8_t tag = 0xFD) {
    ScreenImage image;
    image.tag = tag;
    image.segment = segment;
    image.offset = offset;
    image.data.assign(data.begin(), data.end());
    return SerializeScreenImage(image);
  }
};

TEST_F(ScreenImageTest, BytesAreCharacterThenAttributeRowByRow) {
  WriteBytes("A.BSV", Image(0xB800, 158,
                            "zA"
                            "yB"));  // row 1 column 80, then row 2 column 1
  ASSERT_EQ(LoadStatus("A.BSV"), 0);
  EXPECT_EQ(console_.screen().At(1, 80), (Cell{'z', 'A'}));
  EXPECT_EQ(console_.screen().At(2, 1), (Cell{'y', 'B'}));
  EXPECT_EQ(console_.screen().cursorRow, 1);  // loading moves neither cursor nor colour
  EXPECT_EQ(console_.screen().colour, 7);
}

TEST_F(ScreenImageTest, AnyTagIsAccepted) {
  WriteBytes("A.BSV", Image(0xB800, 0, "q\x1F", 0x00));
  ASSERT_EQ(LoadStatus("A.BSV"), 0);
  EXPECT_EQ(console_.screen().At(1, 1), (Cell{'q', 0x1F}));
}

TEST_F(ScreenImageTest, BytesOutsideTheTextScreenAreIgnored) {
  struct Case {
    std::uint16_t segment, offset;
    std::size_t length;
  };
  for (const Case& c : {Case{0, 0, 65535}, Case{0xFFFF, 0xFFFF, 65535}, Case{0xB800, 4000, 100}, Case{0xB000, 0, 65534},
                        Case{0xB7FF, 0, 16}}) {
    WriteBytes("A.BSV", Image(c.segment, c.offset, std::string(c.length, 'Z')));
    ASSERT_EQ(LoadStatus("A.BSV"), 0);
  }
  // B000:0000 with 65534 bytes covers the whole text screen; the others none.
  EXPECT_EQ(console_.screen().At(25, 80), (Cell{'Z', 'Z'}));
  WriteBytes("B.BSV", Image(0xB800, 3998, "abcdef"));  // only the last cell lands
  ASSERT_EQ(LoadStatus("B.BSV"), 0);
  EXPECT_EQ(console_.screen().At(25, 80), (Cell{'a', 'b'}));
}

TEST_F(ScreenImageTest, BadFilesStopWithTheirCodes) {
  WriteBytes("HEADER.BSV", std::string("\xFD\x00\xB8\x00", 4));
  WriteBytes("DATA.BSV", Image(0xB800, 0, std::string(4000, 'x')).substr(0, 3000));
  std::filesystem::create_directory("DIR.BSV");
  EXPECT_EQ(LoadStatus("MISSING.BSV"), 53);
  EXPECT_EQ(LoadStatus("HEADER.BSV"), 54);
  EXPECT_EQ(LoadStatus("DATA.BSV"), 54);
  EXPECT_EQ(LoadStatus("DIR.BSV"), 54);
  EXPECT_EQ(LoadStatus("EMPTY.BSV"), 53);
  WriteBytes("EMPTY.BSV", "");
  EXPECT_EQ(LoadStatus("EMPTY.BSV"), 54);
}

// Root reads every file, so as root the load runs in a child that has
// become the unprivileged user "nobody" (65534).
TEST_F(ScreenImageTest, UnreadableFileIsAnAccessError) {
  WriteBytes("LOCKED.BSV", Image(0xB800, 0, "ab"));
  std::filesystem::permissions("LOCKED.BSV", std::filesystem::perms::none);
  std::filesystem::permissions(dir_, std::filesystem::perms::all);
  if (geteuid() != 0) {
    EXPECT_EQ(LoadStatus("LOCKED.BSV"), 75);
    return;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    _exit(LoadStatus("LOCKED.BSV"));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot become an unprivileged user here";
  EXPECT_EQ(WEXITSTATUS(status), 75);
}

TEST_F(ScreenImageTest, MissingFileIsLookedForInTheNextDirectory) {
  std::filesystem::create_directory("share");
  WriteBytes("share/ONLY.BSV", Image(0xB800, 0, "s\x07"));
  HeadlessFrontEnd frontEnd({});
  Console console(frontEnd, {".", "nowhere", "share"});
  console.LoadScreenImage("ONLY.BSV");
  EXPECT_EQ(console.screen().At(1, 1).character, 's');
}

TEST_F(ScreenImageTest, MissingTitleEndsTheProgramWithFileNotFound) {
  std::filesystem::remove("TALAV.BSV");
  const auto run = testing::RunScript("<Esc>");
  EXPECT_EQ(run.end.status, 53);
  EXPECT_EQ(run.end.message, "File not found in module TALAV    at address 1A2F:0163");
  EXPECT_EQ(testing::RowText(run.screen, 2).substr(0, 14), "File not found");
}

}  // namespace
}  // namespace talav
