// Nearest-pixel scaling of the VGA picture into the window's 4:3 area. The
// graphics mode scales by the whole factor itself; the text mode's 720x400
// is stretched into the same area as a monitor stretched it.
#include "frontends/window/scaled_picture.hpp"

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
      p[static_cast<std::size_t>(c)] =
          0xFF000000u | (std::uint32_t{rgb.red} << 16) | (std::uint32_t{rgb.green} << 8) | rgb.blue;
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

AreaRect ScaledPicture::Redraw(const Picture& picture, const PictureRect& rect) {
  if (sourceWidth_ != picture.width) {
    sourceColumn_.resize(static_cast<std::size_t>(width_));
    for (int x = 0; x < width_; ++x) sourceColumn_[static_cast<std::size_t>(x)] = SourceOf(x, width_, picture.width);
    sourceWidth_ = picture.width;
  }
  const int left = FirstAreaPixelOf(rect.left, width_, picture.width);
  const int right = std::min(width_, FirstAreaPixelOf(rect.right, width_, picture.width));
  const int top = FirstAreaPixelOf(rect.top, height_, picture.height);
  const int bottom = std::min(height_, FirstAreaPixelOf(rect.bottom, height_, picture.height));
  if (left >= right || top >= bottom) return {0, 0, 0, 0};
  const auto& palette = Palette();
  const int* column = &sourceColumn_[0];
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* source =
        &picture.colours[static_cast<std::size_t>(SourceOf(y, height_, picture.height) * picture.width)];
    std::uint32_t* out = &pixels_[static_cast<std::size_t>(y * width_)];
    for (int x = left; x < right; ++x) out[x] = palette[source[column[x]] & 15];
  }
  return {left, top, right - left, bottom - top};
}

}  // namespace talav::window
