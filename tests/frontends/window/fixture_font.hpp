// Small fonts made by the tests themselves: every glyph different, a few
// drawn by hand, written out as PSF1 or PSF2 bytes, plain or gzipped.
#pragma once

#include <filesystem>
#include <string>

#include "frontends/window/psf_font.hpp"

namespace talav::window::testing {

// Glyph c of the fixture: a pattern of its own, with the rightmost column
// lit on every third row, except the hand-drawn glyphs below.
Font FixtureFont();

// 'A' as drawn by hand, row by row, '#' a glyph pixel.
inline constexpr const char* kHandDrawnA[16] = {
    "........", "........", "...##...", "..#..#..", ".#....#.", ".#....#.", ".#....#.", ".######.",
    ".#....#.", ".#....#.", ".#....#.", ".#....#.", "........", "........", "........", "........",
};

// The PSF bytes of a font. `table` adds a Unicode table listing, for each
// glyph, the code point that code page 437 shows for its byte.
std::string Psf1Bytes(const Font& font, bool table = false, bool glyphs512 = false);
std::string Psf2Bytes(const Font& font, bool table = false, unsigned headerSize = 32);

// Writes bytes to a file, gzip-compressed when `gzip` is set.
void WriteFontFile(const std::filesystem::path& file, const std::string& bytes, bool gzip);

}  // namespace talav::window::testing
