// Fuzz target: what `talav-bsv from-ansi` reads, any bytes as ANSI art.
// The art becomes a whole text screen image or is refused with a message;
// bytes after a SUB byte never matter; the image written for it reads
// back as the same screen, and its terminal picture has one line per row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ansi-art/ansi_art.hpp"
#include "ansi-art/terminal_picture.hpp"
#include "console/screen.hpp"
#include "console/screen_image.hpp"
#include "fuzz_check.hpp"

namespace {

using talav::ansi_art::ParsedArt;

void CheckImage(const ParsedArt& art) {
  FUZZ_REQUIRE(art.image.segment == talav::kTextSegment);
  FUZZ_REQUIRE(art.image.offset == 0);
  FUZZ_REQUIRE(art.image.data.size() == talav::kTextScreenBytes);
  for (const auto& warning : art.warnings) FUZZ_REQUIRE(!warning.empty());

  const auto again = talav::ParseScreenImage(talav::SerializeScreenImage(art.image));
  FUZZ_REQUIRE(again.has_value() && again->data == art.image.data);

  talav::Screen screen;
  talav::StoreInTextScreen(art.image, screen);
  const std::string picture = talav::ansi_art::TerminalPicture(screen);
  std::size_t lines = 0;
  for (std::size_t at = picture.find("\x1b[0m\n"); at != std::string::npos; at = picture.find("\x1b[0m\n", at + 1)) {
    ++lines;
  }
  FUZZ_REQUIRE(lines == 25);
  FUZZ_REQUIRE(picture.ends_with("\x1b[0m\n"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto result = talav::ansi_art::ParseAnsiArt(bytes);
  if (!result) {
    FUZZ_REQUIRE(!result.error().message.empty());
    return 0;
  }
  const auto& art = *result;
  CheckImage(art);

  // A SAUCE record or any other bytes after SUB leave the art as it was.
  const std::string withTrailer = std::string(bytes) +
                                  "\x1A"
                                  "SAUCE00\x1B[" +
                                  std::string(bytes);
  const auto trailed = talav::ansi_art::ParseAnsiArt(withTrailer);
  FUZZ_REQUIRE(trailed.has_value());
  FUZZ_REQUIRE(trailed->image.data == art.image.data);
  return 0;
}
