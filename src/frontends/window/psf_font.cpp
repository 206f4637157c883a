// Reading PC screen fonts. Only what the window needs: 8x16 glyphs, the
// first 256 of them, and the Unicode table as a check of the glyph order.
#include "frontends/window/psf_font.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "console/cp437.hpp"

namespace talav::window {
namespace {

constexpr std::size_t kGlyphBytes = kGlyphHeight;  // one byte a row

// PSF1: 2 magic bytes, a mode byte, the glyph height; 256 glyphs, or 512
// with mode bit 0; a Unicode table after the glyphs with mode bit 1 or 2.
constexpr std::uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr std::size_t kPsf1HeaderSize = 4;
constexpr std::uint8_t kPsf1Mode512 = 0x01;
constexpr std::uint8_t kPsf1ModeHasTable = 0x02 | 0x04;

// PSF2: magic, then seven little-endian 32-bit fields.
constexpr std::uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr std::size_t kPsf2HeaderSize = 32;
constexpr std::uint32_t kPsf2HasTable = 0x01;

// Code points that each glyph stands for, as a font's Unicode table lists
// them (sequences of several code points left out).
using GlyphCodePoints = std::vector<std::vector<char32_t>>;

std::uint32_t ReadU32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

bool StartsWith(std::string_view bytes, const std::uint8_t* magic, std::size_t n) {
  if (bytes.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<std::uint8_t>(bytes[i]) != magic[i]) return false;
  }
  return true;
}

Font CopyGlyphs(std::string_view bytes, std::size_t at, std::size_t charSize) {
  Font font;
  for (std::size_t g = 0; g < 256; ++g) {
    for (std::size_t row = 0; row < kGlyphBytes; ++row) {
      font.glyphs[g][row] = static_cast<std::uint8_t>(bytes[at + g * charSize + row]);
    }
  }
  return font;
}

// PSF1 table: 16-bit entries per glyph, FFFE starting a sequence, FFFF
// ending the glyph's list.
GlyphCodePoints ReadPsf1Table(std::string_view table, std::size_t glyphs) {
  GlyphCodePoints points(glyphs);
  std::size_t glyph = 0;
  bool inSequence = false;
  for (std::size_t i = 0; i + 1 < table.size() && glyph < glyphs; i += 2) {
    const auto v =
        static_cast<char32_t>(static_cast<std::uint8_t>(table[i]) | (static_cast<std::uint8_t>(table[i + 1]) << 8));
    if (v == 0xFFFF) {
      ++glyph;
      inSequence = false;
    } else if (v == 0xFFFE) {
      inSequence = true;
    } else if (!inSequence) {
      points[glyph].push_back(v);
    }
  }
  return points;
}

// PSF2 table: UTF-8 per glyph, FE starting a sequence, FF ending the list.
GlyphCodePoints ReadPsf2Table(std::string_view table, std::size_t glyphs) {
  GlyphCodePoints points(glyphs);
  std::size_t glyph = 0;
  bool inSequence = false;
  std::size_t i = 0;
  while (i < table.size() && glyph < glyphs) {
    const auto b = static_cast<std::uint8_t>(table[i]);
    if (b == 0xFF) {
      ++glyph;
      inSequence = false;
      ++i;
    } else if (b == 0xFE) {
      inSequence = true;
      ++i;
    } else if (auto decoded = cp437::DecodeUtf8(table.substr(i))) {
      if (!inSequence) points[glyph].push_back(decoded->codePoint);
      i += decoded->length;
    } else {
      ++i;
    }
  }
  return points;
}

// A glyph whose list names code points must name the one that code page
// 437 shows for its byte. Byte 0 shows nothing and is not checked.
Result<void> CheckCodePage437Order(const GlyphCodePoints& points) {
  for (std::size_t g = 1; g < 256; ++g) {
    const auto& list = points[g];
    if (list.empty()) continue;
    const char32_t expected = cp437::ToUnicode(static_cast<std::uint8_t>(g));
    bool found = false;
    for (char32_t c : list) found = found || c == expected;
    if (!found) {
      constexpr const char* kHex = "0123456789ABCDEF";
      return Failure{std::string("its glyphs are not in code page 437 order (glyph ") + kHex[g >> 4] + kHex[g & 15] +
                     " is another character)"};
    }
  }
  return {};
}

Result<Font> ParsePsf1(std::string_view bytes) {
  if (bytes.size() < kPsf1HeaderSize) return Failure{"the file is truncated"};
  const auto mode = static_cast<std::uint8_t>(bytes[2]);
  const auto height = static_cast<std::uint8_t>(bytes[3]);
  if (height != kGlyphHeight) {
    return Failure{"its glyphs are 8x" + std::to_string(height) + ", not 8x16"};
  }
  const std::size_t glyphs = (mode & kPsf1Mode512) != 0 ? 512 : 256;
  const std::size_t glyphEnd = kPsf1HeaderSize + glyphs * kGlyphBytes;
  if (bytes.size() < glyphEnd) return Failure{"the file is truncated"};
  Font font = CopyGlyphs(bytes, kPsf1HeaderSize, kGlyphBytes);
  if ((mode & kPsf1ModeHasTable) != 0) {
    if (auto order = CheckCodePage437Order(ReadPsf1Table(bytes.substr(glyphEnd), glyphs)); !order) return order.error();
  }
  return font;
}

Result<Font> ParsePsf2(std::string_view bytes) {
  if (bytes.size() < kPsf2HeaderSize) return Failure{"the file is truncated"};
  const std::uint32_t headerSize = ReadU32(bytes, 8);
  const std::uint32_t flags = ReadU32(bytes, 12);
  const std::uint32_t glyphs = ReadU32(bytes, 16);
  const std::uint32_t charSize = ReadU32(bytes, 20);
  const std::uint32_t height = ReadU32(bytes, 24);
  const std::uint32_t width = ReadU32(bytes, 28);
  if (width != kGlyphWidth || height != kGlyphHeight) {
    return Failure{"its glyphs are " + std::to_string(width) + "x" + std::to_string(height) + ", not 8x16"};
  }
  if (charSize != kGlyphBytes) return Failure{"its glyph size does not match 8x16"};
  if (glyphs < 256) return Failure{"it has " + std::to_string(glyphs) + " glyphs, not 256"};
  if (headerSize < kPsf2HeaderSize) return Failure{"its header is damaged"};
  // Sizes from the header are checked against the file before any use, in
  // 64 bits so that no product can wrap.
  const std::uint64_t glyphEnd = std::uint64_t{headerSize} + std::uint64_t{glyphs} * charSize;
  if (bytes.size() < glyphEnd) return Failure{"the file is truncated"};
  Font font = CopyGlyphs(bytes, headerSize, charSize);
  if ((flags & kPsf2HasTable) != 0) {
    if (auto order = CheckCodePage437Order(ReadPsf2Table(bytes.substr(glyphEnd), glyphs)); !order) return order.error();
  }
  return font;
}

Result<std::string> ReadWholeFile(const std::filesystem::path& file) {
  gzFile in = gzopen(file.c_str(), "rb");  // reads plain files unchanged too
  if (in == nullptr) return Failure{std::string("it cannot be opened (") + std::strerror(errno) + ")"};
  std::string bytes;
  char buffer[8192];
  int n = 0;
  while ((n = gzread(in, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(n));
    // No font is this large; a damaged archive must not fill the memory.
    if (bytes.size() > (std::size_t{1} << 24)) break;
  }
  int status = Z_OK;
  const char* message = gzerror(in, &status);
  Result<std::string> read = std::move(bytes);
  if (n < 0 || status != Z_OK) read = Failure{std::string("it cannot be read: ") + message};
  gzclose(in);
  return read;
}

}  // namespace

Result<Font> ParsePsfFont(std::string_view bytes) {
  if (StartsWith(bytes, kPsf1Magic, sizeof kPsf1Magic)) return ParsePsf1(bytes);
  if (StartsWith(bytes, kPsf2Magic, sizeof kPsf2Magic)) return ParsePsf2(bytes);
  return Failure{"it is not a PSF font"};
}

Result<Font> LoadPsfFont(const std::filesystem::path& file) {
  const Result<std::string> bytes = ReadWholeFile(file);
  if (!bytes) return bytes.error();
  return ParsePsfFont(*bytes);
}

}  // namespace talav::window
