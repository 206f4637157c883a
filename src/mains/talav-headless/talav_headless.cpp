// talav-headless: the program on the in-memory console, driven by a key
// script, for tests and scripts. Screen images are read from the current
// directory only, so a scripted run never depends on an installation.
// It saves as talav does, with the same --spool and --node.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "application/file_system.hpp"
#include "console/console.hpp"
#include "frontends/headless/headless_frontend.hpp"
#include "frontends/headless/key_script.hpp"
#include "frontends/headless/snapshot.hpp"
#include "mains/options/command_line.hpp"
#include "program/app/program.hpp"

namespace {

// Returned for a bad command line, refused save settings or a script that does not load, all
// before the program starts; after that the exit status is the one RunProgram gives.
constexpr int kUsageStatus = 2;

std::string Usage() {
  return "usage: talav-headless [--trace] [--screens] [--spool DIR] [--node NAME] [SCRIPT]\n"
         "Runs talav on an in-memory screen in the current directory, with keys from\n"
         "SCRIPT (or standard input when SCRIPT is absent or \"-\").\n"
         "  --trace      one line per console operation\n"
         "  --screens    a snapshot before every key and at the end\n"
         "  --help       show this help\n" +
         std::string(talav::kSaveOptionsHelp);
}

struct Options {
  bool help = false;
  bool trace = false;
  bool screens = false;
  std::string script = "-";
  talav::SaveSettings save;
};

talav::Result<void> ParseOptions(int argc, char** argv, Options& options) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // The handler captures the flag itself, not the lambda's parameter, so it stays valid after this
  // call for as long as the caller's Options lives. The value it is handed is ignored.
  auto flag = [](bool& set) {
    return [&set](std::string_view) {
      set = true;
      return talav::Result<void>();
    };
  };
  std::vector<talav::Option> table = {
      {"--help", "", flag(options.help)},
      {"--trace", "", flag(options.trace)},
      {"--screens", "", flag(options.screens)},
  };
  for (auto& option : talav::SaveOptions(options.save)) table.push_back(std::move(option));
  // Kept apart from options.script, whose default "-" cannot tell whether a word was given: with
  // "a.txt b.txt" the first is stored and the second refused.
  bool haveScript = false;
  return talav::ApplyOptions(args, table, [&](std::string_view word) -> talav::Result<void> {
    if (haveScript) return talav::Failure{"one script only"};
    options.script = word;
    haveScript = true;
    return {};
  });
}

}  // namespace

int main(int argc, char** argv) {
  talav::IgnoreFileSizeSignal();
  Options options;
  if (const talav::Result<void> parsed = ParseOptions(argc, argv, options); !parsed) {
    std::cerr << "talav-headless: " << parsed.error().message << "\n" << Usage();
    return kUsageStatus;
  }
  if (const talav::Result<void> save = talav::CheckSaveSettings(options.save); !save) {
    std::cerr << "talav-headless: " << save.error().message << "\n";
    return kUsageStatus;
  }
  // Reached only when the options parse and the save settings pass, so --help beside a bad option
  // ends with status 2 instead.
  if (options.help) {
    std::cout << Usage();
    return 0;
  }
  // Loaded whole before the console exists, so a script that fails leaves standard output empty.
  auto script = talav::LoadKeyScript(options.script);
  if (!script) {
    std::cerr << "talav-headless: " << script.error().message << "\n";
    return kUsageStatus;
  }
  std::vector<talav::KeyText> keys = std::move(*script);

  std::ios::sync_with_stdio(false);
  talav::HeadlessFrontEnd frontEnd(std::move(keys));
  talav::Console console(frontEnd, {"."});
  talav::RunRecorder recorder(std::cout, options.trace, options.screens);
  if (options.trace || options.screens) console.SetWatcher(&recorder);

  const talav::ProgramEnd end = talav::RunProgram(console, options.save);
  // The last screen is left out only for --trace alone: trace true and screens false makes both
  // halves false. With neither flag it is the run's whole result.
  if (options.screens || !options.trace) std::cout << talav::FormatSnapshot(console.screen());
  // Flushed first, so that the messages below follow the screen when both streams go to one place.
  std::cout.flush();
  if (!end.message.empty()) std::cerr << end.message << "\n";
  // Reported only; the exit status stays as the program set it.
  if (!console.ImageProblem().empty()) std::cerr << "talav-headless: " << console.ImageProblem() << "\n";
  return end.status;
}
