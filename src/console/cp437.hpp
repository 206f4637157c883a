// The one code page 437 table. Texts inside the program are CP437 bytes;
// they become Unicode only at the edges (terminal, window, scripts,
// snapshots), and every edge converts through these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talav::cp437 {

// The glyph that byte b shows on a PC screen: 01-1F and 7F are the graphic
// forms (smiley ... triangle, house), 00 is U+0000 and FF the no-break space.
char32_t ToUnicode(std::uint8_t b);

// The byte whose glyph is c, if CP437 has one. Besides the graphic forms,
// the control characters U+0001-U+001F and U+007F map to their own bytes,
// so both a typed Tab and a pasted "○" find their key.
std::optional<std::uint8_t> FromUnicode(char32_t c);

// The byte a CP437 terminal is sent in place of b, so that it draws a glyph
// like b's and acts on nothing: b itself for 20-7E and 80-FF, a look-alike
// from those for the graphic forms of 01-1F and 7F (the arrows 18 and 19
// become "^" and "v"), a space for 00. SyncTERM draws the graphic forms of
// every C0 byte but NUL, BEL, BS, HT, LF, CR and ESC, which it acts on;
// PuTTY set to CP437 takes every byte 00-1F as a control and draws none, and
// terminals of the VT100's kind ignore DEL. Both draw 20-7E and the whole
// upper half, so the look-alikes come from there.
std::uint8_t PrintableStandIn(std::uint8_t b);

// UTF-8 encoding of one code point, appended to out.
void AppendUtf8(std::string& out, char32_t c);

// A CP437 text as UTF-8, every byte as its glyph (00 as U+0000): for a
// message that leaves the program, such as the fatal stop's.
std::string ToUtf8(std::string_view text);

// The glyph of b as UTF-8, for printing cells; 00 shows as a space.
std::string GlyphUtf8(std::uint8_t b);

// Decodes one UTF-8 character from the front of text. Returns the code point
// and the number of bytes used, or nullopt for a malformed or cut-off sequence.
struct Decoded {
  char32_t codePoint;
  std::size_t length;
};
std::optional<Decoded> DecodeUtf8(std::string_view text);

}  // namespace talav::cp437
