// Screen-image files: a 7-byte header (tag, segment, offset, length, all
// little-endian) and the bytes that the PC copied straight into its memory.
// Only bytes that land in the 4000 bytes of the text screen at B800:0000
// mean anything here; the rest are ignored, whatever the header says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.hpp"

namespace talav {

inline constexpr std::size_t kImageHeaderSize = 7;
inline constexpr std::uint16_t kTextSegment = 0xB800;
inline constexpr std::size_t kTextScreenBytes = 4000;

struct ScreenImage {
  std::uint8_t tag = 0xFD;
  std::uint16_t segment = kTextSegment;
  std::uint16_t offset = 0;
  std::vector<std::uint8_t> data;  // exactly the header's length
};

// Reads an image from the bytes of a file. Nullopt when the file is shorter
// than its header or than the length the header gives.
std::optional<ScreenImage> ParseScreenImage(std::string_view file);

// The bytes of a file holding `image`.
std::string SerializeScreenImage(const ScreenImage& image);

// Stores the image's bytes in the text cells of `screen` (mode 0), marking
// the cells it changes. Bytes outside the text screen are dropped.
void StoreInTextScreen(const ScreenImage& image, Screen& screen);

}  // namespace talav
