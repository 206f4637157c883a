// talav: the recruiting application form, run in the terminal it is
// started from (or in a window with --window). Screen images are looked
// for in the current directory, then beside the executable, then in the
// installed share directory; the application file is always written to
// the current directory.
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/program.hpp"
#include "console/console.hpp"
#include "console/cp437.hpp"
#include "console/door/door_options.hpp"
#include "console/door/door_session.hpp"
#include "console/terminal/terminal_frontend.hpp"
#ifdef TALAV_HAVE_WINDOW
#include "console/window/window_frontend.hpp"
#endif

namespace {

constexpr int kUsageStatus = 2;
constexpr int kNoWindowStatus = 1;
constexpr int kFailureStatus = 70;

constexpr std::string_view kUsage =
    "usage: talav [--window]\n"
    "       talav --door [DROPFILE] [--telnet] [--utf8] [--idle MINUTES]\n"
    "The application form of the art group T\u00C5L\u00C5V. It runs in this terminal and\n"
    "writes the application to T\u00C5L\u00C5V.APP in the current directory.\n"
    "  --window   run in a window of its own instead\n"
    "  --door     serve one BBS caller or telnet client (talav --door --help)\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

std::vector<std::filesystem::path> ImageDirectories() {
  std::vector<std::filesystem::path> directories = {"."};
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path beside = executable.parent_path();
    directories.push_back(beside);
    directories.push_back(beside / ".." / "share" / "talav");
  }
  return directories;
}

// The stop message is code page 437 text; the terminal wants UTF-8.
std::string ToUtf8(std::string_view cp437Text) {
  std::string out;
  for (char c : cp437Text) talav::cp437::AppendUtf8(out, talav::cp437::ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

talav::ProgramEnd RunOn(talav::FrontEnd& frontEnd) {
  talav::Console console(frontEnd, ImageDirectories());
  return talav::RunProgram(console);
}

// Leaves the fatal stop's message where the shell shows it, once the
// display has been given back.
int Finish(const talav::ProgramEnd& end) {
  if (!end.message.empty()) std::cerr << ToUtf8(end.message) << "\n";
  return end.status;
}

int RunInTerminal() {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::cerr << "talav: standard input and output must be a terminal (or use talav --window)\n";
    return kUsageStatus;
  }
  std::string error;
  auto terminal = talav::terminal::OpenTerminal(error);
  if (!terminal) {
    std::cerr << "talav: " << error << "\n";
    return kUsageStatus;
  }
  talav::ProgramEnd end = RunOn(*terminal);
  const int signal = terminal->EndingSignal();
  terminal.reset();
  if (signal != 0) end.status = 128 + signal;
  return Finish(end);
}

int RunInWindow() {
#ifdef TALAV_HAVE_WINDOW
  std::string error;
  auto window = talav::window::OpenWindow(error);
  if (!window) {
    std::cerr << "talav: " << error << "\n";
    return kNoWindowStatus;
  }
  const talav::ProgramEnd end = RunOn(*window);
  window.reset();
  return Finish(end);
#else
  std::cerr << "talav: the window front end was not built (install libsdl2-dev and build again)\n";
  return kUsageStatus;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    if (args.empty()) return RunInTerminal();
    // The door: one caller of a BBS or a telnet service.
    if (args[0] == "--door" && args.size() == 2 && args[1] == "--help") {
      std::cout << talav::door::kDoorUsage;
      return 0;
    }
    if (args[0] == "--door") return talav::door::RunDoor({args.begin() + 1, args.end()}, ImageDirectories());
    if (args.size() == 1 && args[0] == "--window") return RunInWindow();
    if (args.size() == 1 && args[0] == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
      std::cout << "talav " TALAV_VERSION "\n";
      return 0;
    }
    std::cerr << kUsage;
    return kUsageStatus;
  } catch (const std::exception& failure) {
    std::cerr << "talav: " << failure.what() << "\n";
    return kFailureStatus;
  }
}
