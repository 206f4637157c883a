// Pictures of the window as PNG files, for the project's tests and docs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/result.hpp"

namespace talav::window {

// Pixels as 8-bit red, green, blue, row by row, without padding.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// Writes the image as an 8-bit RGB PNG, or fails saying why.
Result<void> WritePng(const std::filesystem::path& file, const RgbImage& image);

// Reads a PNG written by WritePng (or any 8-bit PNG, turned into RGB).
std::optional<RgbImage> ReadPng(const std::filesystem::path& file);

}  // namespace talav::window
