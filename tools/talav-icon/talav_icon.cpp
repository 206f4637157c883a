// talav-icon: the desktop entry's icons, drawn at build time from the
// program's own title screen. Rasterises a screen image with the window's
// VGA picture and font, and writes a square of chosen cells as PNG icons
// of the sizes asked for.
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console/result.hpp"
#include "console/screen_image.hpp"
#include "frontends/window/png_writer.hpp"
#include "frontends/window/rasterise.hpp"
#include "frontends/window/sdl_frontend.hpp"
#include "icon-picture/icon_picture.hpp"

namespace {

constexpr int kFailureStatus = 1;
constexpr int kUsageStatus = 2;
constexpr int kLargestIcon = 1024;
constexpr std::string_view kUsage =
    "usage: talav-icon [--font FILE] IMAGE.BSV TOP LEFT BOTTOM RIGHT SIZE:FILE.png...\n"
    "Draws the text screen image IMAGE.BSV as the window shows it and writes the\n"
    "cells from row TOP, column LEFT to row BOTTOM, column RIGHT (1-based, both\n"
    "included), centred on a black square, as a SIZE x SIZE PNG icon to each FILE.\n"
    "  --font FILE  the PSF font (default: console-data's default8x16)\n";

struct Output {
  int size = 0;
  std::string file;
};

struct Options {
  std::string font = talav::window::kConsoleFontPath;
  std::string image;
  talav::icon::CellRect cells{};
  std::vector<Output> outputs;
};

bool ParseNumber(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseOutput(std::string_view arg, Output& output) {
  const auto colon = arg.find(':');
  if (colon == std::string_view::npos || colon + 1 == arg.size()) return false;
  output.file = arg.substr(colon + 1);
  return ParseNumber(arg.substr(0, colon), output.size) && output.size >= 1 && output.size <= kLargestIcon;
}

bool ParseOptions(std::vector<std::string_view> args, Options& options) {
  if (args.size() >= 2 && args[0] == "--font") {
    options.font = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 6) return false;
  options.image = args[0];
  auto& c = options.cells;
  if (!ParseNumber(args[1], c.top) || !ParseNumber(args[2], c.left) || !ParseNumber(args[3], c.bottom) ||
      !ParseNumber(args[4], c.right) || !talav::icon::FitsTextScreen(c)) {
    return false;
  }
  for (std::size_t i = 5; i < args.size(); ++i) {
    Output output;
    if (!ParseOutput(args[i], output)) return false;
    options.outputs.push_back(output);
  }
  return true;
}

// The image as the text screen it fills, or a Failure saying why not.
talav::Result<talav::Screen> LoadTextScreen(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in && !in.eof()) return talav::Failure{file + ": cannot be read"};
  const auto image = talav::ParseScreenImage(bytes);
  if (!image) return talav::Failure{file + ": not a screen image"};
  talav::Screen screen;
  talav::StoreInTextScreen(*image, screen);
  return screen;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    std::cout << kUsage;
    return 0;
  }
  Options options;
  if (!ParseOptions(args, options)) {
    std::cerr << kUsage;
    return kUsageStatus;
  }
  const auto font = talav::window::LoadWindowFont(options.font);
  if (!font) {
    std::cerr << "talav-icon: " << font.error().message << "\n";
    return kFailureStatus;
  }
  const auto loaded = LoadTextScreen(options.image);
  if (!loaded) {
    std::cerr << "talav-icon: " << loaded.error().message << "\n";
    return kFailureStatus;
  }
  const talav::Screen& screen = *loaded;
  // Blinking characters in their visible phase, as a picture of the screen
  // would catch them.
  const talav::window::Picture picture = talav::window::DrawScreen(screen, *font, true);
  for (const Output& output : options.outputs) {
    if (const auto written =
            talav::window::WritePng(output.file, talav::icon::IconOf(picture, options.cells, output.size));
        !written) {
      std::cerr << "talav-icon: " << output.file << ": " << written.error().message << "\n";
      return kFailureStatus;
    }
  }
  return 0;
}
