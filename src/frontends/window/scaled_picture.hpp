// The picture as the window shows it: both modes fill the same 4:3 area,
// as they filled a monitor's screen, the area being a whole multiple of
// 640x480, each window pixel the colour of the nearest picture pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "frontends/window/rasterise.hpp"

namespace talav::window {

inline constexpr int kAreaUnitWidth = 640;
inline constexpr int kAreaUnitHeight = 480;

struct AreaRect {
  int x, y, width, height;
};

// The largest whole factor of 640x480 that fits into the drawable size,
// and never less than 1.
int AreaFactorFor(int drawableWidth, int drawableHeight);
// The area for that factor, centred in the drawable.
AreaRect AreaIn(int drawableWidth, int drawableHeight);

// The picture pixel that a pixel of an area of `area` pixels shows along
// one axis of a picture `picture` pixels long.
inline int SourceOf(int areaPixel, int area, int picture) { return areaPixel * picture / area; }

// A colour number as the window's 32-bit pixel, 0xFFRRGGBB.
std::uint32_t Argb(int colour);

// A rectangle of picture pixels: columns [left, right), rows [top, bottom).
struct PictureRect {
  int left, top, right, bottom;
};

// The area's pixels in ARGB8888, kept up to date rectangle by rectangle.
class ScaledPicture {
 public:
  void Resize(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  const std::uint32_t* Row(int y) const { return &pixels_[static_cast<std::size_t>(y * width_)]; }

  // Redraws the area pixels that show the picture's pixels in `rect`;
  // returns the area's rectangle that was redrawn (empty: nothing).
  AreaRect Redraw(const Picture& picture, const PictureRect& rect);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
  std::vector<int> sourceColumn_;  // for the picture width it was made for
  int sourceWidth_ = 0;
};

}  // namespace talav::window
