// Parsing the door's arguments.
#include "console/door/door_options.hpp"

#include <charconv>

namespace talav::door {

std::variant<DoorOptions, std::string> ParseDoorOptions(const std::vector<std::string_view>& args) {
  DoorOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--telnet") {
      options.telnet = true;
    } else if (arg == "--utf8") {
      options.utf8 = true;
    } else if (arg == "--idle") {
      if (i + 1 == args.size()) return std::string("--idle needs a number of minutes");
      const std::string_view value = args[++i];
      int minutes = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), minutes);
      if (error != std::errc{} || end != value.data() + value.size() || minutes < 1 || minutes > 24 * 60) {
        return std::string("--idle takes whole minutes from 1 to 1440");
      }
      options.idle = std::chrono::minutes(minutes);
    } else if (!arg.starts_with("-") && !options.dropFile) {
      options.dropFile = std::string(arg);
    } else {
      return std::string("unknown argument for --door");
    }
  }
  return options;
}

}  // namespace talav::door
