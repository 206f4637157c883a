// talav-headless: the program on the in-memory console, driven by a key
// script, for tests and scripts. Screen images are read from the current
// directory only, so a scripted run never depends on an installation.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "app/program.hpp"
#include "console/console.hpp"
#include "console/headless/headless_frontend.hpp"
#include "console/headless/key_script.hpp"
#include "console/headless/snapshot.hpp"

namespace {

constexpr int kUsageStatus = 2;
constexpr std::string_view kUsage =
    "usage: talav-headless [--trace] [--screens] [SCRIPT]\n"
    "Runs talav on an in-memory screen in the current directory, with keys from\n"
    "SCRIPT (or standard input when SCRIPT is absent or \"-\").\n"
    "  --trace    one line per console operation\n"
    "  --screens  a snapshot before every key and at the end\n"
    "  --help     show this help\n";

struct Options {
  bool trace = false;
  bool screens = false;
  std::string script = "-";
};

bool ParseOptions(int argc, char** argv, Options& options) {
  bool haveScript = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--screens") {
      options.screens = true;
    } else if ((arg == "-" || !arg.starts_with("-")) && !haveScript) {
      options.script = arg;
      haveScript = true;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << kUsage;
    return kUsageStatus;
  }
  std::vector<talav::KeyText> keys;
  if (std::string error; !talav::LoadKeyScript(options.script, keys, error)) {
    std::cerr << "talav-headless: " << error << "\n";
    return kUsageStatus;
  }

  std::ios::sync_with_stdio(false);
  talav::HeadlessFrontEnd frontEnd(std::move(keys));
  talav::Console console(frontEnd, {"."});
  talav::RunRecorder recorder(std::cout, options.trace, options.screens);
  if (options.trace || options.screens) console.SetWatcher(&recorder);

  const talav::ProgramEnd end = talav::RunProgram(console);
  if (options.screens || !options.trace) std::cout << talav::FormatSnapshot(console.screen());
  std::cout.flush();
  if (!end.message.empty()) std::cerr << end.message << "\n";
  return end.status;
}
