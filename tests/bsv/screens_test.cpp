// The three screen images the build made from the ANSI sources: whole text
// screens that leave the program's own cells free and say what they must.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "console/screen_image.hpp"

namespace {

class BuiltImage {
 public:
  explicit BuiltImage(const std::string& name) {
    std::ifstream in(std::filesystem::path(TALAV_IMAGE_DIR) / name, std::ios::binary);
    file_.assign(std::istreambuf_iterator<char>(in), {});
    if (auto image = talav::ParseScreenImage(file_)) image_ = *image;
  }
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
  static std::size_t At(int row, int column) {
    return static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2);
  }
  std::string file_;
  talav::ScreenImage image_;
};

const std::string kApplicationFile = "T\x8FL\x8FV.APP";

class EveryImage : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryImage, IsAWholeTextScreen) {
  const BuiltImage image(GetParam());
  ASSERT_EQ(image.File().size(), 4007u) << GetParam();
  EXPECT_EQ(image.Image().tag, 0xFD);
  EXPECT_EQ(image.Image().segment, 0xB800);
  EXPECT_EQ(image.Image().offset, 0);
  EXPECT_EQ(image.Image().data.size(), 4000u);
}

INSTANTIATE_TEST_SUITE_P(Screens, EveryImage,
                         ::testing::Values("TALAV.BSV", "TALAVN.BSV", "DIST.BSV"));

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

TEST_P(ClosingImage, LeavesTheFirstElevenCellsForThePromptAndNamesTheFile) {
  const BuiltImage closing(GetParam());
  ASSERT_EQ(closing.Image().data.size(), 4000u);
  for (int column = 1; column <= 11; ++column) {
    EXPECT_TRUE(closing.Blank(1, column)) << GetParam() << " column " << column;
  }
  EXPECT_TRUE(closing.Shows(kApplicationFile)) << GetParam();
  EXPECT_TRUE(closing.Shows("CURRENT DIRECTORY")) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Screens, ClosingImage, ::testing::Values("TALAVN.BSV", "DIST.BSV"));

TEST(SiteClosingImage, AddressesTheSysop) {
  EXPECT_TRUE(BuiltImage("DIST.BSV").Shows("SYSOP"));
}

}  // namespace
