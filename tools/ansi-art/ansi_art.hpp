// ANSI art as artists' editors save it, read into a whole 80x25 text screen:
// code page 437 bytes with the cursor and colour sequences of the PC's
// ANSI driver. What a screen cannot hold is dropped with a warning; input
// that cannot be art (a sequence cut off, absurd numbers) is refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/result.hpp"
#include "console/screen_image.hpp"

namespace talav::ansi_art {

// Undrawn cells: a space in light grey on black.
inline constexpr std::uint8_t kBlankAttribute = 0x07;

struct ParsedArt {
  ScreenImage image;  // segment B800, offset 0, 4000 bytes of character, attribute
  std::vector<std::string> warnings;
};

// Reads the art up to its end or its SUB byte (1A), so a SAUCE record after
// it is ignored. A Failure's message names the byte offset, row and column
// where it went wrong.
Result<ParsedArt> ParseAnsiArt(std::string_view bytes);

}  // namespace talav::ansi_art
