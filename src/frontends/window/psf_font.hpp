// The window's font: an 8x16 bitmap for each of the 256 code page 437
// characters, read from a PC screen font file (PSF1 or PSF2, plain or
// gzip-compressed) such as the one console-data installs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "console/result.hpp"

namespace talav::window {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// Glyph i draws byte i. Each row is one byte, bit 7 the leftmost pixel.
struct Font {
  std::array<std::array<std::uint8_t, kGlyphHeight>, 256> glyphs{};

  bool Pixel(std::uint8_t character, int x, int y) const {
    return ((glyphs[character][static_cast<std::size_t>(y)] >> (7 - x)) & 1) != 0;
  }
};

// Reads the bytes of a PSF1 or PSF2 font of 8x16 glyphs with at least 256
// of them. A font that carries a Unicode table must show code page 437 in
// the order of its bytes; any other order would draw wrong characters.
// Gives the font, or a Failure whose sentence says why the bytes are not a
// usable one.
Result<Font> ParsePsfFont(std::string_view bytes);

// Reads and parses a font file; gzip-compressed files are expanded.
Result<Font> LoadPsfFont(const std::filesystem::path& file);

// Where Debian's console-data puts the VGA's 8x16 code page 437 font.
inline constexpr const char* kConsoleFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

}  // namespace talav::window
