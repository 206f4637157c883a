// The VGA's picture of the cells: glyph pixels and colours in both modes,
// the text mode's ninth column and its blinking, and the scaling into the
// window's 4:3 area.
#include "frontends/window/rasterise.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_font.hpp"
#include "frontends/window/scaled_picture.hpp"

namespace talav::window {
namespace {

using testing::FixtureFont;

// The cell's pixels as rows of hex digits, one colour number a pixel.
std::vector<std::string> CellPixels(const Picture& picture, int mode, int row, int column) {
  const int width = CellWidth(mode);
  std::vector<std::string> rows;
  for (int y = 0; y < kCellHeight; ++y) {
    std::string line;
    for (int x = 0; x < width; ++x) {
      line.push_back("0123456789ABCDEF"[picture.At((column - 1) * width + x, (row - 1) * kCellHeight + y)]);
    }
    rows.push_back(line);
  }
  return rows;
}

Screen ScreenInMode(int mode) {
  Screen screen;
  screen.mode = mode;
  screen.rows = mode == kGraphicsMode ? 30 : 25;
  screen.cells.fill(Cell{' ', static_cast<std::uint8_t>(mode == kGraphicsMode ? 0 : 7)});
  return screen;
}

TEST(Rasterise, GraphicsModeCellIsItsGlyphInTheCellsColourOnBlack) {
  Screen screen = ScreenInMode(kGraphicsMode);
  screen.At(30, 80) = Cell{'A', 12};
  const Picture picture = DrawScreen(screen, FixtureFont(), true);
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 480);
  const std::vector<std::string> expected = {
      "00000000", "00000000", "000CC000", "00C00C00", "0C0000C0", "0C0000C0", "0C0000C0", "0CCCCCC0",
      "0C0000C0", "0C0000C0", "0C0000C0", "0C0000C0", "00000000", "00000000", "00000000", "00000000",
  };
  EXPECT_EQ(CellPixels(picture, kGraphicsMode, 30, 80), expected);
}

TEST(Rasterise, TextModeCellTakesForegroundAndBackgroundFromTheAttribute) {
  Screen screen = ScreenInMode(kTextMode);
  screen.At(1, 1) = Cell{'A', 0x1E};  // yellow on blue
  const Picture picture = DrawScreen(screen, FixtureFont(), true);
  ASSERT_EQ(picture.width, 720);
  ASSERT_EQ(picture.height, 400);
  const std::vector<std::string> expected = {
      "111111111", "111111111", "111EE1111", "11E11E111", "1E1111E11", "1E1111E11", "1E1111E11", "1EEEEEE11",
      "1E1111E11", "1E1111E11", "1E1111E11", "1E1111E11", "111111111", "111111111", "111111111", "111111111",
  };
  EXPECT_EQ(CellPixels(picture, kTextMode, 1, 1), expected);
}

// Only the line-drawing block C0-DF continues its eighth column into the
// ninth; every other character, box corners BF and D9's neighbours
// included, has background there. The fixture lights column 8 on every
// third row of every glyph.
TEST(Rasterise, TheNinthColumnRepeatsTheEighthOnlyForC0ToDF) {
  const Font font = FixtureFont();
  for (int character : {0x20, 0x41, 0xB3, 0xBF, 0xC0, 0xC4, 0xCD, 0xDA, 0xDF, 0xE0, 0xFE, 0xFF}) {
    Screen screen = ScreenInMode(kTextMode);
    screen.At(12, 40) = Cell{static_cast<std::uint8_t>(character), 0x4F};  // white on red
    const std::vector<std::string> pixels = CellPixels(DrawScreen(screen, font, true), kTextMode, 12, 40);
    const bool repeats = character >= 0xC0 && character <= 0xDF;
    for (int y = 0; y < kCellHeight; ++y) {
      const char eighth = pixels[static_cast<std::size_t>(y)][7];
      const char ninth = pixels[static_cast<std::size_t>(y)][8];
      EXPECT_EQ(ninth, repeats ? eighth : '4') << std::hex << "character " << character << " row " << y;
    }
  }
}

TEST(Rasterise, BlinkingCharactersShowInOnePhaseAndAreBackgroundInTheOther) {
  Screen screen = ScreenInMode(kTextMode);
  screen.At(5, 5) = Cell{'A', 0x9C};  // light red on blue, blinking
  screen.At(5, 6) = Cell{'A', 0x1C};  // the same, steady
  const Font font = FixtureFont();
  const auto shown = CellPixels(DrawScreen(screen, font, true), kTextMode, 5, 5);
  const auto hidden = CellPixels(DrawScreen(screen, font, false), kTextMode, 5, 5);
  EXPECT_EQ(shown, CellPixels(DrawScreen(screen, font, true), kTextMode, 5, 6));
  EXPECT_EQ(hidden, std::vector<std::string>(16, "111111111"));
  EXPECT_EQ(CellPixels(DrawScreen(screen, font, false), kTextMode, 5, 6), shown);

  EXPECT_TRUE(CellBlinks(kTextMode, screen.At(5, 5)));
  EXPECT_FALSE(CellBlinks(kTextMode, screen.At(5, 6)));
  EXPECT_FALSE(CellBlinks(kGraphicsMode, Cell{'A', 0x8C}));
}

TEST(Rasterise, BlinkPhasesLastAboutAQuarterSecond) {
  using std::chrono::milliseconds;
  const struct {
    int at;
    bool shown;
  } phases[] = {{0, true}, {262, true}, {263, false}, {525, false}, {526, true}, {789, false}, {1052, true}};
  for (const auto& p : phases) EXPECT_EQ(BlinkingShownAt(milliseconds(p.at)), p.shown) << p.at << " ms";
}

TEST(ScaledPicture, TheAreaIsTheLargestWholeMultipleOf640x480) {
  const struct {
    int width, height, x, y, areaWidth, areaHeight;
  } cases[] = {
      {640, 480, 0, 0, 640, 480},       {1279, 959, 319, 239, 640, 480},  {1280, 960, 0, 0, 1280, 960},
      {1920, 1080, 320, 60, 1280, 960}, {2000, 1500, 40, 30, 1920, 1440}, {500, 300, 0, 0, 640, 480},
  };
  for (const auto& c : cases) {
    const AreaRect area = AreaIn(c.width, c.height);
    EXPECT_EQ((std::vector<int>{area.x, area.y, area.width, area.height}),
              (std::vector<int>{c.x, c.y, c.areaWidth, c.areaHeight}))
        << c.width << "x" << c.height;
  }
}

// Every picture pixel of either mode shows in the area from factor 2 on:
// none is lost to the stretch, and the order is kept.
TEST(ScaledPicture, EveryPicturePixelReachesTheAreaInOrder) {
  for (const int factor : {2, 3}) {
    for (const int length : {640, 720, 480, 400}) {
      const int area = (length == 640 || length == 720 ? 640 : 480) * factor;
      std::vector<int> hits(static_cast<std::size_t>(length), 0);
      int previous = 0;
      for (int p = 0; p < area; ++p) {
        const int source = SourceOf(p, area, length);
        ASSERT_GE(source, previous);
        ASSERT_LT(source, length);
        ++hits[static_cast<std::size_t>(source)];
        previous = source;
      }
      for (int s = 0; s < length; ++s) EXPECT_GE(hits[static_cast<std::size_t>(s)], 1) << length << " at " << factor;
    }
  }
}

TEST(ScaledPicture, RedrawingCellByCellMatchesTheWholePictureAndUsesTheVgaPalette) {
  Screen screen = ScreenInMode(kTextMode);
  for (int i = 0; i < 25 * 80; ++i) {
    screen.cells[static_cast<std::size_t>(i)] =
        Cell{static_cast<std::uint8_t>(i * 31), static_cast<std::uint8_t>(i & 0x7F)};
  }
  const Picture picture = DrawScreen(screen, FixtureFont(), true);
  ScaledPicture whole;
  whole.Resize(1280, 960);
  const AreaRect all = whole.Redraw(picture, {0, 0, picture.width, picture.height});
  EXPECT_EQ((std::vector<int>{all.x, all.y, all.width, all.height}), (std::vector<int>{0, 0, 1280, 960}));
  ScaledPicture byCells;
  byCells.Resize(1280, 960);
  for (int top = 0; top < picture.height; top += 16) {
    for (int left = 0; left < picture.width; left += 9) byCells.Redraw(picture, {left, top, left + 9, top + 16});
  }
  for (int y = 0; y < 960; ++y) {
    ASSERT_TRUE(std::equal(whole.Row(y), whole.Row(y) + 1280, byCells.Row(y))) << "area row " << y;
  }
  const std::uint32_t vga[16] = {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA,
                                 0xFFAA5500, 0xFFAAAAAA, 0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
                                 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(Argb(c), vga[c]) << "colour " << c;
}

}  // namespace
}  // namespace talav::window
