// The tests' own fonts.
#include "fixture_font.hpp"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

#include "console/cp437.hpp"

namespace talav::window::testing {
namespace {

std::uint8_t RowOf(const char* drawn) {
  std::uint8_t bits = 0;
  for (int x = 0; x < 8; ++x) bits = static_cast<std::uint8_t>(bits << 1 | (drawn[x] == '#' ? 1 : 0));
  return bits;
}

void AppendU32(std::string& out, unsigned v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

Font FixtureFont() {
  Font font;
  for (int c = 0; c < 256; ++c) {
    for (int y = 0; y < 16; ++y) {
      const int pattern = (c * 7 + y * 29 + (c >> 3) * y) & 0xFE;
      font.glyphs[static_cast<std::size_t>(c)][static_cast<std::size_t>(y)] =
          static_cast<std::uint8_t>(pattern | (y % 3 == 0 ? 1 : 0));
    }
  }
  for (int y = 0; y < 16; ++y) font.glyphs['A'][static_cast<std::size_t>(y)] = RowOf(kHandDrawnA[y]);
  return font;
}

std::string Psf1Bytes(const Font& font, bool table, bool glyphs512) {
  std::string out = {0x36, 0x04, static_cast<char>((glyphs512 ? 1 : 0) | (table ? 2 : 0)), 16};
  const int count = glyphs512 ? 512 : 256;
  for (int g = 0; g < count; ++g) {
    for (std::uint8_t row : font.glyphs[static_cast<std::size_t>(g % 256)]) out.push_back(static_cast<char>(row));
  }
  if (table) {
    for (int g = 0; g < count; ++g) {
      const char32_t c = cp437::ToUnicode(static_cast<std::uint8_t>(g % 256));
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>((c >> 8) & 0xFF));
      out.append("\xFF\xFF", 2);
    }
  }
  return out;
}

std::string Psf2Bytes(const Font& font, bool table, unsigned headerSize) {
  std::string out = "\x72\xB5\x4A\x86";
  AppendU32(out, 0);  // version
  AppendU32(out, headerSize);
  AppendU32(out, table ? 1 : 0);
  AppendU32(out, 256);  // glyphs
  AppendU32(out, 16);   // bytes a glyph
  AppendU32(out, 16);   // height
  AppendU32(out, 8);    // width
  out.resize(headerSize, '\0');
  for (const auto& glyph : font.glyphs) {
    for (std::uint8_t row : glyph) out.push_back(static_cast<char>(row));
  }
  if (table) {
    for (int g = 0; g < 256; ++g) {
      cp437::AppendUtf8(out, cp437::ToUnicode(static_cast<std::uint8_t>(g)));
      out.push_back('\xFF');
    }
  }
  return out;
}

void WriteFontFile(const std::filesystem::path& file, const std::string& bytes, bool gzip) {
  if (!gzip) {
    std::ofstream(file, std::ios::binary) << bytes;
    return;
  }
  gzFile out = gzopen(file.c_str(), "wb");
  if (out == nullptr ||
      gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size())) {
    throw std::runtime_error("cannot write " + file.string());
  }
  gzclose(out);
}

}  // namespace talav::window::testing
