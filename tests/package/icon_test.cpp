// The desktop icons: the chosen cells of a text screen, shown at the
// monitor's 4:3 and centred on a black square, come out the right way up,
// in their own colours, and averaged where the icon is smaller.
#include <gtest/gtest.h>

#include "console/screen.hpp"
#include "icon-picture/icon_picture.hpp"

namespace talav::icon {
namespace {

// A text-mode picture with every pixel of the cells in `cells` in colour
// `colour` and the rest black.
void Paint(window::Picture& picture, const CellRect& cells, int colour) {
  for (int y = (cells.top - 1) * 16; y < cells.bottom * 16; ++y) {
    for (int x = (cells.left - 1) * 9; x < cells.right * 9; ++x) {
      picture.colours[static_cast<std::size_t>(y * picture.width + x)] = static_cast<std::uint8_t>(colour);
    }
  }
}

Rgb PixelAt(const window::RgbImage& icon, int x, int y) {
  const auto i = static_cast<std::size_t>((y * icon.width + x) * 3);
  return {icon.rgb[i], icon.rgb[i + 1], icon.rgb[i + 2]};
}

bool Same(Rgb a, Rgb b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

TEST(Icon, KeepsTheCellsTheRightWayUpInTheirColours) {
  window::Picture picture = window::BlankPicture(kTextMode);
  // Ten rows of eight cells: blue, with a red top-left quarter.
  Paint(picture, {3, 5, 12, 12}, 1);
  Paint(picture, {3, 5, 7, 8}, 4);
  const window::RgbImage icon = IconOf(picture, {3, 5, 12, 12}, 64);
  ASSERT_EQ(icon.width, 64);
  ASSERT_EQ(icon.height, 64);
  ASSERT_EQ(icon.rgb.size(), 64u * 64u * 3u);
  EXPECT_TRUE(Same(PixelAt(icon, 24, 12), PaletteColour(4))) << "top left is red";
  EXPECT_TRUE(Same(PixelAt(icon, 40, 12), PaletteColour(1))) << "top right is blue";
  EXPECT_TRUE(Same(PixelAt(icon, 24, 50), PaletteColour(1))) << "bottom left is blue";
  EXPECT_TRUE(Same(PixelAt(icon, 40, 50), PaletteColour(1))) << "bottom right is blue";
}

TEST(Icon, CentresTheCellsAsTheMonitorShowedThemWithABlackMargin) {
  window::Picture picture = window::BlankPicture(kTextMode);
  // 8 cells wide, 10 high: 72 by 160 text pixels, shown as 64 by 192 units
  // of the 640x480 picture. With a margin of 1/16 of 192 on each side the
  // square is 216 units, one per icon pixel: the cells take columns 76 to
  // 139 and rows 12 to 203.
  Paint(picture, {3, 5, 12, 12}, 15);
  const window::RgbImage icon = IconOf(picture, {3, 5, 12, 12}, 216);
  const Rgb white = PaletteColour(15);
  const Rgb black = PaletteColour(0);
  EXPECT_TRUE(Same(PixelAt(icon, 108, 108), white));
  EXPECT_TRUE(Same(PixelAt(icon, 108, 13), white)) << "below the top margin";
  EXPECT_TRUE(Same(PixelAt(icon, 108, 10), black)) << "in the top margin";
  EXPECT_TRUE(Same(PixelAt(icon, 108, 205), black)) << "in the bottom margin";
  EXPECT_TRUE(Same(PixelAt(icon, 77, 108), white)) << "left edge of the cells";
  EXPECT_TRUE(Same(PixelAt(icon, 74, 108), black)) << "left of the cells";
  EXPECT_TRUE(Same(PixelAt(icon, 138, 108), white)) << "right edge of the cells";
  EXPECT_TRUE(Same(PixelAt(icon, 141, 108), black)) << "right of the cells";
}

TEST(Icon, AveragesThePixelsThatAnIconPixelCovers) {
  window::Picture picture = window::BlankPicture(kTextMode);
  // Alternate text pixel columns white and black over four cells.
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 36; x += 2) picture.colours[static_cast<std::size_t>(y * picture.width + x)] = 15;
  }
  const window::RgbImage icon = IconOf(picture, {1, 1, 4, 4}, 4);
  const Rgb middle = PixelAt(icon, 1, 2);
  EXPECT_GT(middle.red, 80);
  EXPECT_LT(middle.red, 180) << "a grey between white and black, not either one";
  EXPECT_EQ(middle.red, middle.green);
  EXPECT_EQ(middle.green, middle.blue);
}

TEST(Icon, CellsMustLieOnTheTextScreen) {
  struct Case {
    CellRect cells;
    bool fits;
  };
  const Case cases[] = {
      {{1, 1, 25, 80}, true}, {{2, 18, 12, 32}, true}, {{5, 5, 5, 5}, true},
      {{0, 1, 5, 5}, false},  {{1, 0, 5, 5}, false},   {{1, 1, 26, 5}, false},
      {{1, 1, 5, 81}, false}, {{6, 1, 5, 5}, false},   {{1, 6, 5, 5}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitsTextScreen(c.cells), c.fits)
        << c.cells.top << "," << c.cells.left << " to " << c.cells.bottom << "," << c.cells.right;
  }
}

}  // namespace
}  // namespace talav::icon
