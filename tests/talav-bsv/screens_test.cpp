// The screen images the build made from the ANSI sources (today's three, and
// the door's two closing screens in door/): whole text screens that leave
// the program's own cells free, keep every word clear of the lines drawn
// around it, and say what they must to whoever reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ansi-art/ansi_art.hpp"
#include "console/screen_image.hpp"

namespace {

class BuiltImage {
 public:
  explicit BuiltImage(const std::string& name) {
    std::ifstream in(std::filesystem::path(TALAV_IMAGE_DIR) / name, std::ios::binary);
    file_.assign(std::istreambuf_iterator<char>(in), {});
    if (auto image = talav::ParseScreenImage(file_)) image_ = *image;
  }
  explicit BuiltImage(talav::ScreenImage image) : image_(std::move(image)) {}
  const std::string& File() const { return file_; }
  const talav::ScreenImage& Image() const { return image_; }
  std::uint8_t Character(int row, int column) const { return image_.data.at(At(row, column)); }
  std::uint8_t Attribute(int row, int column) const { return image_.data.at(At(row, column) + 1); }
  // A cell shows nothing: a space on black, not blinking.
  bool Blank(int row, int column) const {
    return Character(row, column) == ' ' && (Attribute(row, column) & 0xF0) == 0;
  }
  std::string RowText(int row, int fromColumn = 1) const {
    std::string text;
    for (int c = fromColumn; c <= 80; ++c) text.push_back(static_cast<char>(Character(row, c)));
    return text;
  }
  bool Shows(const std::string& text) const {
    for (int row = 1; row <= 25; ++row) {
      if (RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static std::size_t At(int row, int column) { return static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2); }
  std::string file_;
  talav::ScreenImage image_;
};

const std::string kApplicationFile = "T\x8FL\x8FV.APP";

const char* const kEveryImage[] = {"TALAV.BSV", "TALAVN.BSV", "DIST.BSV", "door/TALAVN.BSV", "door/DIST.BSV"};

// Code page 437's single and double lines, their corners and crossings.
bool IsLine(std::uint8_t c) { return c >= 0xB3 && c <= 0xDA; }
// Letters, digits and punctuation, the accented letters (Å) among them.
bool IsText(std::uint8_t c) { return (c >= 0x21 && c <= 0x7E) || (c >= 0x80 && c <= 0xA8); }

// Every cell where text stands right beside a line, as "row R column C: ..."
// with the row's text, so a failure shows where to mend the art.
std::vector<std::string> TextTouchingLines(const BuiltImage& image) {
  std::vector<std::string> places;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (!IsText(image.Character(row, column))) continue;
      const bool lineBefore = column > 1 && IsLine(image.Character(row, column - 1));
      const bool lineAfter = column < 80 && IsLine(image.Character(row, column + 1));
      if (lineBefore || lineAfter) {
        places.push_back("row " + std::to_string(row) + " column " + std::to_string(column) + ": " +
                         image.RowText(row));
      }
    }
  }
  return places;
}

BuiltImage FromArt(const std::string& art) {
  const auto parsed = talav::ansi_art::ParseAnsiArt(art);
  return BuiltImage(parsed.value().image);
}

class EveryImage : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryImage, IsAWholeTextScreen) {
  const BuiltImage image(GetParam());
  ASSERT_EQ(image.File().size(), 4007u) << GetParam();
  EXPECT_EQ(image.Image().tag, 0xFD);
  EXPECT_EQ(image.Image().segment, 0xB800);
  EXPECT_EQ(image.Image().offset, 0);
  EXPECT_EQ(image.Image().data.size(), 4000u);
}

TEST_P(EveryImage, KeepsEveryWordClearOfTheLinesAroundIt) {
  const BuiltImage image(GetParam());
  ASSERT_EQ(image.Image().data.size(), 4000u);
  for (const std::string& place : TextTouchingLines(image)) ADD_FAILURE() << GetParam() << " " << place;
}

INSTANTIATE_TEST_SUITE_P(Screens, EveryImage, ::testing::ValuesIn(kEveryImage));

// The check above on small pieces of art: a word against a border, as the
// closing box once had it ("DIRECTORY.\xB3"), is found on either side; a
// space between them, a title set into a line with spaces, and block art
// beside a line are fine.
TEST(TextTouchingLines, FindsAWordAgainstABorderAndNothingElse) {
  struct Case {
    const char* art;
    std::size_t found;
  } cases[] = {
      {"\xDA\xC4\xC4\xBF\r\n\xB3 DIRECTORY.\xB3", 1},
      {"\xB3"
       "A \xB3",
       1},
      {"\xC4\xB4T\x8FL\x8FV\xC3\xC4", 2},
      {"\xB3 DIRECTORY. \xB3", 0},
      {"\xDA\xC4 APPLY AS \xC4\xBF", 0},
      {"\xDC\xDF\xB3 \xFE PROGRAMMER \xB3\xDB\xB1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextTouchingLines(FromArt(c.art)).size(), c.found) << c.art;
  }
}

TEST(TitleImage, LeavesTheMarkerColumnBlankWithTheRolesToItsRight) {
  const BuiltImage title("TALAV.BSV");
  ASSERT_EQ(title.Image().data.size(), 4000u);
  const char* roles[] = {"PROGRAMMER", "ARTIST", "DISTRIBUTION SITE"};
  for (int row = 21; row <= 23; ++row) {
    EXPECT_TRUE(title.Blank(row, 20)) << "row " << row;
    EXPECT_NE(title.RowText(row, 21).find(roles[row - 21]), std::string::npos)
        << "row " << row << ": " << title.RowText(row);
  }
}

TEST(TitleImage, ShowsTheGroupAndTheKeys) {
  const BuiltImage title("TALAV.BSV");
  ASSERT_EQ(title.Image().data.size(), 4000u);
  for (const char* text : {"ENTER", "ESC", "\x18\x19"}) EXPECT_TRUE(title.Shows(text)) << text;
}

class ClosingImage : public ::testing::TestWithParam<const char*> {};

TEST_P(ClosingImage, LeavesTheFirstElevenCellsForThePrompt) {
  const BuiltImage closing(GetParam());
  ASSERT_EQ(closing.Image().data.size(), 4000u);
  for (int column = 1; column <= 11; ++column) {
    EXPECT_TRUE(closing.Blank(1, column)) << GetParam() << " column " << column;
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, ClosingImage,
                         ::testing::Values("TALAVN.BSV", "DIST.BSV", "door/TALAVN.BSV", "door/DIST.BSV"));

// At the person's own machine the file lies in the current directory.
class LocalClosingImage : public ::testing::TestWithParam<const char*> {};

TEST_P(LocalClosingImage, NamesTheFileAndWhereItIs) {
  const BuiltImage closing(GetParam());
  EXPECT_TRUE(closing.Shows(kApplicationFile)) << GetParam();
  EXPECT_TRUE(closing.Shows("CURRENT DIRECTORY")) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Screens, LocalClosingImage, ::testing::Values("TALAVN.BSV", "DIST.BSV"));

// A caller's application went to the group over the line: there is no file
// on the caller's side to name, find or upload.
class DoorClosingImage : public ::testing::TestWithParam<const char*> {};

TEST_P(DoorClosingImage, SaysTheGroupHasItReadsItAndAnswersOnTheBoard) {
  const BuiltImage closing(GetParam());
  ASSERT_EQ(closing.Image().data.size(), 4000u);
  for (const char* text : {"HAS REACHED T\x8FL\x8FV", "READ EVERY", "PRIVATE MAIL", "THIS BOARD"}) {
    EXPECT_TRUE(closing.Shows(text)) << GetParam() << " should say " << text;
  }
  for (const char* text : {kApplicationFile.c_str(), "DIRECTORY", "UPLOAD", "SEND IT", "HAND IT"}) {
    EXPECT_FALSE(closing.Shows(text)) << GetParam() << " should not say " << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, DoorClosingImage, ::testing::Values("door/TALAVN.BSV", "door/DIST.BSV"));

TEST(SiteClosingImage, AddressesTheSysop) {
  EXPECT_TRUE(BuiltImage("DIST.BSV").Shows("SYSOP"));
  EXPECT_TRUE(BuiltImage("door/DIST.BSV").Shows("SYSOP"));
}

}  // namespace
