// Fuzz target: the window's console-font reader on any bytes, parsed
// directly and read from a file both as they are and gzip-compressed. A
// font it accepts holds exactly the glyph bytes its header points at; a
// plain file reads as its bytes, and compressing a file changes nothing.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "frontends/window/psf_font.hpp"
#include "fuzz_check.hpp"
#include "scratch_directory.hpp"

namespace {

using talav::Result;
using talav::window::Font;

const std::filesystem::path& ScratchDirectory() { return talav::fuzz::ScratchDirectory("font"); }

std::uint32_t U32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

// Where glyph 0 starts: after the 4-byte PSF1 header, or at the header size
// that a PSF2 header gives.
std::size_t GlyphStart(std::string_view bytes) {
  if (static_cast<std::uint8_t>(bytes[0]) == 0x36) return 4;
  return U32(bytes, 8);
}

void CheckGlyphs(std::string_view bytes, const Font& font) {
  const std::size_t start = GlyphStart(bytes);
  FUZZ_REQUIRE(start + 256 * 16 <= bytes.size());
  for (std::size_t g = 0; g < 256; ++g) {
    for (std::size_t row = 0; row < 16; ++row) {
      FUZZ_REQUIRE(font.glyphs[g][row] == static_cast<std::uint8_t>(bytes[start + g * 16 + row]));
    }
  }
}

bool SameResult(const Result<Font>& a, const Result<Font>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (a) return a->glyphs == b->glyphs;
  return a.error().message == b.error().message;
}

Result<Font> LoadFromFile(std::string_view bytes, bool compressed) {
  const std::filesystem::path path = ScratchDirectory() / (compressed ? "font.psf.gz" : "font.psf");
  if (compressed) {
    gzFile out = gzopen(path.c_str(), "wb1");
    if (out == nullptr) std::abort();
    if (!bytes.empty() && gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())) <= 0) std::abort();
    if (gzclose(out) != Z_OK) std::abort();
  } else {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
  }
  return talav::window::LoadPsfFont(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Result<Font> parsed = talav::window::ParsePsfFont(bytes);
  if (parsed) {
    CheckGlyphs(bytes, *parsed);
  } else {
    FUZZ_REQUIRE(!parsed.error().message.empty());
  }
  // Bytes that do not start like a gzip archive are read as they are; those
  // that do are read as a (most likely damaged) archive, which must fail or
  // succeed without harm.
  const Result<Font> plain = LoadFromFile(bytes, false);
  const bool looksCompressed = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
  if (!looksCompressed) FUZZ_REQUIRE(SameResult(plain, parsed));
  FUZZ_REQUIRE(SameResult(LoadFromFile(bytes, true), parsed));
  return 0;
}
