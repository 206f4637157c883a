// Nearest-pixel scaling of the VGA picture into the window's 4:3 area. The
// graphics mode scales by the whole factor itself; the text mode's 720x400
// is stretched into the same area as a monitor stretched it.
#include "console/window/scaled_picture.hpp"

#include <algorithm>
#include <array>

namespace talav::window {
namespace {

// The first area pixel that shows picture pixel `source` or a later one.
int FirstAreaPixelOf(int source, int area, int picture) { return (source * area + picture - 1) / picture; }

const std::array<std::uint32_t, 16>& Palette() {
  static const std::array<std::uint32_t, 16> palette = [] {
    std::array<std::uint32_t, 16> p{};
    for (int c = 0; c < 16; ++c) {
      const Rgb rgb = PaletteColour(c);
      p[static_cast<std::size_t>(c)] = 0xFF000000u | (std::uint32_t{rgb.red} << 16) |
                                       (std::uint32_t{rgb.green} << 8) | rgb.blue;
    }
    return p;
  }();
  return palette;
}

}  // namespace

int AreaFactorFor(int drawableWidth, int drawableHeight) {
  return std::max(1, std::min(drawableWidth / kAreaUnitWidth, drawableHeight / kAreaUnitHeight));
}

AreaRect AreaIn(int drawableWidth, int drawableHeight) {
  const int factor = AreaFactorFor(drawableWidth, drawableHeight);
  const int width = kAreaUnitWidth * factor;
  const int height = kAreaUnitHeight * factor;
  return {std::max(0, (drawableWidth - width) / 2), std::max(0, (drawableHeight - height) / 2), width, height};
}

std::uint32_t Argb(int colour) { return Palette()[static_cast<std::size_t>(colour & 15)]; }

void ScaledPicture::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<std::size_t>(width * height), Argb(0));
  sourceWidth_ = 0;
}

ScaledPicture::Rows ScaledPicture::Redraw(const Picture& picture, int top, int bottom) {
  if (sourceWidth_ != picture.width) {
    sourceColumn_.resize(static_cast<std::size_t>(width_));
    for (int x = 0; x < width_; ++x) sourceColumn_[static_cast<std::size_t>(x)] = SourceOf(x, width_, picture.width);
    sourceWidth_ = picture.width;
  }
  const int first = FirstAreaPixelOf(top, height_, picture.height);
  const int end = std::min(height_, FirstAreaPixelOf(bottom, height_, picture.height));
  const auto& palette = Palette();
  for (int y = first; y < end; ++y) {
    const std::uint8_t* source = &picture.colours[static_cast<std::size_t>(SourceOf(y, height_, picture.height) * picture.width)];
    std::uint32_t* out = &pixels_[static_cast<std::size_t>(y * width_)];
    for (int x = 0; x < width_; ++x) out[x] = palette[source[sourceColumn_[static_cast<std::size_t>(x)]] & 15];
  }
  return {first, std::max(0, end - first)};
}

}  // namespace talav::window
