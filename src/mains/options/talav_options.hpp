// What talav is asked to do by its command line.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "application/save_settings.hpp"
#include "console/result.hpp"
#include "frontends/door/door_options.hpp"

namespace talav {

struct TalavOptions {
  bool help = false;
  bool version = false;
  bool window = false;
  SaveSettings save;
  std::optional<door::DoorOptions> door;  // --door: serve one BBS or telnet caller
  std::filesystem::path images;           // --images DIR: the board's own screens
};

// Fills `options` from the arguments after the program's name, or fails
// saying what was wrong.
Result<void> ParseTalavOptions(std::span<const std::string_view> args, TalavOptions& options);

// The help that --help shows and a wrong command line is answered with.
std::string TalavUsage();

}  // namespace talav
