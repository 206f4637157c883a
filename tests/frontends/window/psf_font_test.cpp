// The console font reader: both PSF versions give the same glyphs, plain
// or gzipped; damaged files, other sizes and other code pages are refused
// with a reason, never drawn with.
#include "frontends/window/psf_font.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fixture_font.hpp"
#include "frontends/window/sdl_frontend.hpp"

namespace talav::window {
namespace {

using testing::FixtureFont;
using testing::Psf1Bytes;
using testing::Psf2Bytes;
using testing::WriteFontFile;

std::string ErrorOf(const Result<Font>& result) { return result ? "(read as a font)" : result.error().message; }

class FontFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("talav-font-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST(PsfFont, EveryLayoutGivesTheSameGlyphs) {
  const Font expected = FixtureFont();
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"PSF1", Psf1Bytes(expected)},
      {"PSF1 with table", Psf1Bytes(expected, true)},
      {"PSF1 with 512 glyphs and table", Psf1Bytes(expected, true, true)},
      {"PSF2", Psf2Bytes(expected)},
      {"PSF2 with table", Psf2Bytes(expected, true)},
      {"PSF2 with a longer header", Psf2Bytes(expected, false, 40)},
  };
  for (const auto& c : cases) {
    const Result<Font> result = ParsePsfFont(c.bytes);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << ErrorOf(result);
    EXPECT_EQ(result.value().glyphs, expected.glyphs) << c.name;
  }
}

TEST(PsfFont, DamagedOrUnfitFontsAreRefusedWithTheReason) {
  const Font font = FixtureFont();
  const std::string psf1 = Psf1Bytes(font);
  const std::string psf2 = Psf2Bytes(font);
  auto patched = [](const std::string& bytes, std::size_t at, char value) {
    return bytes.substr(0, at) + value + bytes.substr(at + 1);
  };
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "not a PSF font"},
      {"wrong magic", patched(psf1, 1, 0x05), "not a PSF font"},
      {"wrong PSF2 magic", patched(psf2, 3, 0x00), "not a PSF font"},
      {"PSF1 header cut", psf1.substr(0, 3), "truncated"},
      {"PSF1 glyphs cut", psf1.substr(0, psf1.size() - 1), "truncated"},
      {"PSF1 of 512 glyphs cut at 256", patched(psf1, 2, 0x01), "truncated"},
      {"PSF2 header cut", psf2.substr(0, 31), "truncated"},
      {"PSF2 glyphs cut", psf2.substr(0, psf2.size() - 16), "truncated"},
      {"PSF2 glyph count past the end", patched(psf2, 19, 0x7F), "truncated"},
      {"PSF1 of 8x14", patched(psf1, 3, 14), "8x14, not 8x16"},
      {"PSF2 of 9x16", patched(psf2, 28, 9), "9x16, not 8x16"},
      {"PSF2 of 128 glyphs", patched(patched(psf2, 17, 0), 16, static_cast<char>(128)), "128 glyphs"},
      {"PSF2 header shorter than its fields", patched(psf2, 8, 8), "header"},
  };
  for (const auto& c : cases) {
    const Result<Font> result = ParsePsfFont(c.bytes);
    EXPECT_NE(ErrorOf(result).find(c.reason), std::string::npos) << c.name << ": " << ErrorOf(result);
  }
}

// A font whose table puts other characters on the bytes (here Latin-1,
// byte 80 being U+0080 rather than Ç) would print wrong letters.
TEST(PsfFont, AFontOfAnotherCodePageIsRefused) {
  std::string bytes = Psf1Bytes(FixtureFont(), true);
  const std::size_t entry = 4 + 256 * 16 + 0x80 * 4;
  bytes[entry] = static_cast<char>(0x80);
  bytes[entry + 1] = 0;
  EXPECT_NE(ErrorOf(ParsePsfFont(bytes)).find("code page 437"), std::string::npos);

  std::string psf2 = Psf2Bytes(FixtureFont(), true);
  const std::size_t a = psf2.find("A\xFF", 32 + 256 * 16);
  psf2[a] = 'B';
  EXPECT_NE(ErrorOf(ParsePsfFont(psf2)).find("glyph 41"), std::string::npos);
}

TEST_F(FontFile, GzippedAndPlainFilesReadAlike) {
  const Font expected = FixtureFont();
  WriteFontFile(dir_ / "font.psf.gz", Psf1Bytes(expected, true), true);
  WriteFontFile(dir_ / "font.psf", Psf2Bytes(expected), false);
  for (const char* name : {"font.psf.gz", "font.psf"}) {
    const Result<Font> result = LoadPsfFont(dir_ / name);
    ASSERT_TRUE(result.has_value()) << name << ": " << ErrorOf(result);
    EXPECT_EQ(result.value().glyphs, expected.glyphs) << name;
  }
}

TEST_F(FontFile, ACutArchiveOrAMissingFileIsNoFont) {
  WriteFontFile(dir_ / "whole.psf.gz", Psf1Bytes(FixtureFont()), true);
  std::ifstream in(dir_ / "whole.psf.gz", std::ios::binary);
  const std::string archive((std::istreambuf_iterator<char>(in)), {});
  std::ofstream(dir_ / "cut.psf.gz", std::ios::binary) << archive.substr(0, archive.size() / 2);

  EXPECT_NE(ErrorOf(LoadPsfFont(dir_ / "cut.psf.gz")).find("cannot be read"), std::string::npos);
  EXPECT_NE(ErrorOf(LoadPsfFont(dir_ / "absent.psf.gz")).find("cannot be opened"), std::string::npos);
}

TEST_F(FontFile, WithoutAFontTheWindowNamesThePackageToInstall) {
  const auto font = LoadWindowFont(dir_ / "absent.psf.gz");
  ASSERT_FALSE(font.has_value());
  const std::string& error = font.error().message;
  EXPECT_NE(error.find("absent.psf.gz"), std::string::npos) << error;
  EXPECT_NE(error.find("console-data"), std::string::npos) << error;
  const auto window = OpenWindowWith(WindowSetup{dir_ / "absent.psf.gz", {}});
  ASSERT_FALSE(window.has_value());
  EXPECT_NE(window.error().message.find("console-data"), std::string::npos) << window.error().message;
}

// The font the window draws with where console-data is installed.
TEST(PsfFont, TheConsoleDataFontIsCodePage437) {
  if (!std::filesystem::exists(kConsoleFontPath)) GTEST_SKIP() << "console-data is not installed";
  const Result<Font> result = LoadPsfFont(kConsoleFontPath);
  ASSERT_TRUE(result.has_value()) << ErrorOf(result);
  const Font& font = result.value();
  // The full block is all pixels, the space none, and the horizontal line
  // of C4 reaches the cell's right edge, which the ninth column continues.
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(font.glyphs[0xDB][static_cast<std::size_t>(y)], 0xFF);
    EXPECT_EQ(font.glyphs[' '][static_cast<std::size_t>(y)], 0x00);
  }
  bool lineReachesEdge = false;
  for (int y = 0; y < 16; ++y) lineReachesEdge = lineReachesEdge || font.Pixel(0xC4, 7, y);
  EXPECT_TRUE(lineReachesEdge);
}

}  // namespace
}  // namespace talav::window
