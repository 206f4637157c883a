// talav's options: the front end (terminal or window), where applications
// are saved, and the help and version requests.
#include "main/talav_options.hpp"

#include <vector>

#include "main/command_line.hpp"

namespace talav {
namespace {

std::string Flag(bool& set) {
  set = true;
  return {};
}

}  // namespace

std::string ParseTalavOptions(std::span<const std::string_view> args, TalavOptions& options) {
  std::vector<Option> table = {
      {"--window", "", [&](std::string_view) { return Flag(options.window); }},
      {"--help", "", [&](std::string_view) { return Flag(options.help); }},
      {"--version", "", [&](std::string_view) { return Flag(options.version); }},
  };
  for (Option& option : SaveOptions(options.save)) table.push_back(std::move(option));
  return ApplyOptions(args, table, [](std::string_view word) { return "unexpected " + std::string(word); });
}

std::string TalavUsage() {
  return "usage: talav [--window] [--spool DIR] [--node NAME]\n"
         "The application form of the art group T\u00C5L\u00C5V. It runs in this terminal and\n"
         "writes the application to T\u00C5L\u00C5V.APP in the current directory.\n"
         "  --window     run in a window of its own instead\n" +
         std::string(kSaveOptionsHelp) +
         "  --help       show this help\n"
         "  --version    show the version\n";
}

}  // namespace talav
