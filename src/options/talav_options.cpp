// talav's options: the front end (terminal, window, or a door caller's
// line with the door's own switches), where applications are saved, and
// the help and version requests.
#include "options/talav_options.hpp"

#include <charconv>
#include <vector>

#include "options/command_line.hpp"
#include "image-directories/image_directories.hpp"

namespace talav {
namespace {

std::string Flag(bool& set) {
  set = true;
  return {};
}

// --idle MINUTES: whole minutes from 1 to a day.
std::string IdleMinutes(std::string_view value, std::chrono::minutes& idle) {
  int minutes = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), minutes);
  if (error != std::errc{} || end != value.data() + value.size() || minutes < 1 || minutes > 24 * 60) {
    return "whole minutes from 1 to 1440";
  }
  idle = std::chrono::minutes(minutes);
  return {};
}

// The door's switches are gathered apart and count only with --door.
struct DoorSwitches {
  bool door = false;
  bool used = false;
  door::DoorOptions options;
};

}  // namespace

std::string ParseTalavOptions(std::span<const std::string_view> args, TalavOptions& options) {
  std::vector<Option> table = {
      {"--window", "", [&](std::string_view) { return Flag(options.window); }},
      {"--help", "", [&](std::string_view) { return Flag(options.help); }},
      {"--version", "", [&](std::string_view) { return Flag(options.version); }},
  };
  DoorSwitches door;
  const auto doorSwitch = [&door](bool& set) {
    door.used = true;
    return Flag(set);
  };
  table.push_back({"--door", "", [&](std::string_view) { return Flag(door.door); }});
  table.push_back({"--telnet", "", [&](std::string_view) { return doorSwitch(door.options.telnet); }});
  table.push_back({"--utf8", "", [&](std::string_view) { return doorSwitch(door.options.utf8); }});
  table.push_back({"--cp437", "", [&](std::string_view) { return doorSwitch(door.options.cp437); }});
  table.push_back({"--idle", "MINUTES", [&](std::string_view value) {
                     door.used = true;
                     return IdleMinutes(value, door.options.idle);
                   }});
  table.push_back({"--images", "DIR", [&](std::string_view value) {
                     door.used = true;
                     const ImagesOption images = ReadImagesOption(value);
                     options.images = images.directory;
                     return images.error;
                   }});
  for (Option& option : SaveOptions(options.save)) table.push_back(std::move(option));
  const std::string wrong = ApplyOptions(args, table, [&door](std::string_view word) -> std::string {
    if (door.options.dropFile) return "unexpected " + std::string(word);
    door.used = true;
    door.options.dropFile = std::string(word);
    return {};
  });
  if (!wrong.empty()) return wrong;
  if (door.used && !door.door) {
    return door.options.dropFile ? "unexpected " + *door.options.dropFile : "--telnet, --utf8, --cp437, --idle and --images go with --door";
  }
  if (door.door && options.window) return "--door and --window do not go together";
  if (door.options.utf8 && door.options.cp437) return "--utf8 and --cp437 do not go together";
  if (door.door) options.door = door.options;
  return {};
}

std::string TalavUsage() {
  return "usage: talav [--window] [--spool DIR] [--node NAME]\n"
         "       talav --door [DROPFILE] [--telnet] [--utf8 | --cp437] [--idle MINUTES]\n"
         "                    [--images DIR] [--spool DIR] [--node NAME]\n"
         "The application form of the art group T\u00C5L\u00C5V. It runs in this terminal and\n"
         "writes the application to T\u00C5L\u00C5V.APP in the current directory.\n"
         "  --window     run in a window of its own instead\n"
         "  --door       serve one caller of a BBS (DROPFILE: its door32.sys or DOOR.SYS)\n"
         "               or of a telnet service, on standard input and output\n"
         "  --telnet     the door's caller comes straight from a telnet client\n"
         "  --utf8       the door's caller has a UTF-8 terminal, whatever it answers\n"
         "  --cp437      the door's caller has a CP437 terminal, whatever it answers\n"
         "               (without either the door asks the caller's terminal)\n"
         "  --idle MINUTES  end a door session with no key for this long (default " +
         std::to_string(door::kDefaultIdleLimit.count()) + ")\n" +
         std::string(kImagesUsage) +
         std::string(kSaveOptionsHelp) +
         "  --help       show this help\n"
         "  --version    show the version\n";
}

}  // namespace talav
