// Scaling a crop of the text-mode picture into a square icon, by averaging
// a fixed grid of samples inside each icon pixel.
#include "icon-picture/icon_picture.hpp"

#include <algorithm>
#include <array>

#include "console/screen.hpp"

namespace talav::icon {
namespace {

constexpr int kTextScreenRows = 25;
// A monitor showed the 720x400 text mode in the same 4:3 picture as the
// 640x480 graphics mode: a text pixel is 640/720 wide and 480/400 high.
constexpr double kPixelWidth = 640.0 / 720.0;
constexpr double kPixelHeight = 480.0 / 400.0;
// Samples per icon pixel along each axis.
constexpr int kSamples = 8;
// Black around the cells, on each side, as a share of the cells' larger
// side, so the picture does not touch the icon's edges.
constexpr double kMargin = 1.0 / 16;

struct Crop {
  int left, top, width, height;          // in text-mode pixels
  double shownWidth, shownHeight, side;  // as the monitor showed them
};

Crop CropOf(const CellRect& cells) {
  Crop crop{};
  crop.left = (cells.left - 1) * window::CellWidth(kTextMode);
  crop.top = (cells.top - 1) * window::kCellHeight;
  crop.width = (cells.right - cells.left + 1) * window::CellWidth(kTextMode);
  crop.height = (cells.bottom - cells.top + 1) * window::kCellHeight;
  crop.shownWidth = crop.width * kPixelWidth;
  crop.shownHeight = crop.height * kPixelHeight;
  crop.side = std::max(crop.shownWidth, crop.shownHeight) * (1 + 2 * kMargin);
  return crop;
}

// The colour at a point of the square, measured as the monitor showed it.
int ColourAt(const window::Picture& picture, const Crop& crop, double x, double y) {
  const double u = x - (crop.side - crop.shownWidth) / 2;
  const double v = y - (crop.side - crop.shownHeight) / 2;
  if (u < 0 || v < 0 || u >= crop.shownWidth || v >= crop.shownHeight) return 0;
  const int px = std::min(crop.width - 1, static_cast<int>(u / kPixelWidth));
  const int py = std::min(crop.height - 1, static_cast<int>(v / kPixelHeight));
  return picture.At(crop.left + px, crop.top + py);
}

}  // namespace

bool FitsTextScreen(const CellRect& cells) {
  return cells.top >= 1 && cells.left >= 1 && cells.bottom <= kTextScreenRows && cells.right <= kColumns &&
         cells.top <= cells.bottom && cells.left <= cells.right;
}

window::RgbImage IconOf(const window::Picture& textPicture, const CellRect& cells, int size) {
  const Crop crop = CropOf(cells);
  window::RgbImage icon;
  icon.width = size;
  icon.height = size;
  icon.rgb.reserve(static_cast<std::size_t>(size * size * 3));
  const double step = crop.side / size;
  for (int oy = 0; oy < size; ++oy) {
    for (int ox = 0; ox < size; ++ox) {
      std::array<int, 3> sum{};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (ox + (sx + 0.5) / kSamples) * step;
          const double y = (oy + (sy + 0.5) / kSamples) * step;
          const Rgb rgb = PaletteColour(ColourAt(textPicture, crop, x, y));
          sum[0] += rgb.red;
          sum[1] += rgb.green;
          sum[2] += rgb.blue;
        }
      }
      constexpr int kCount = kSamples * kSamples;
      for (int channel : sum) icon.rgb.push_back(static_cast<std::uint8_t>((channel + kCount / 2) / kCount));
    }
  }
  return icon;
}

}  // namespace talav::icon
