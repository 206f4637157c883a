// The standard 16-colour palette that entering mode 12 loads, and that the
// text mode shows as well.
#include "console/screen.hpp"

namespace talav {

Rgb PaletteColour63(int colour) {
  const int k = colour & 15;
  if (k == 6) return {42, 21, 0};
  auto level = [k](int bit) -> std::uint8_t {
    const bool has = (k & 7 & bit) != 0;
    if (k < 8) return has ? 42 : 0;
    return has ? 63 : 21;
  };
  return {level(4), level(2), level(1)};
}

Rgb PaletteColour(int colour) {
  auto scale = [](std::uint8_t v) { return static_cast<std::uint8_t>(v * 255 / 63); };
  const Rgb c = PaletteColour63(colour);
  return {scale(c.red), scale(c.green), scale(c.blue)};
}

}  // namespace talav
