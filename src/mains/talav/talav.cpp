// talav: the recruiting application form, run in the terminal it is
// started from, or for one door caller. With --window it hands over to
// talav-window, by exec, so that only a window loads the window's
// libraries. Screen images are looked for in the current directory, then
// beside the executable, then in the installed share directory; the
// application file is always written to the current directory, and with
// --spool also filed in a spool directory.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "application/file_system.hpp"
#include "console/exit_status.hpp"
#include "frontends/terminal/terminal_frontend.hpp"
#include "mains/door-session/door_session.hpp"
#include "mains/image-directories/image_directories.hpp"
#include "mains/options/command_line.hpp"
#include "mains/options/talav_options.hpp"
#include "mains/person-run/person_run.hpp"
#include "program/app/program.hpp"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kNoWindowStatus = 1;
constexpr int kFailureStatus = 70;

int RunInTerminal(const talav::SaveSettings& save) {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::cerr << "talav: standard input and output must be a terminal (or use talav --window)\n";
    return kUsageStatus;
  }
  auto opened = talav::terminal::OpenTerminal();
  if (!opened) {
    std::cerr << "talav: " << opened.error().message << "\n";
    return kUsageStatus;
  }
  auto terminal = std::move(*opened);
  talav::ProgramReport end = talav::RunForPerson(*terminal, save, talav::ExecutableDirectory());
  const int signal = terminal->EndingSignal();
  terminal.reset();
  if (signal != 0) end.status = talav::ExitStatus(talav::StopCause::kSignal, signal);
  return talav::FinishForPerson(end);
}

// The window program: beside talav in a build, else in the installation's
// libexec directory. Empty when there is none.
std::filesystem::path WindowProgram() {
  const std::filesystem::path here = talav::ExecutableDirectory();
  if (here.empty()) return {};
  for (const std::filesystem::path& candidate :
       {here / "talav-window", (here / TALAV_WINDOW_FROM_TALAV / "talav-window").lexically_normal()}) {
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Hands the whole command line over to the window program; returns only
// when it cannot be started.
int RunInWindow(char** argv) {
  const std::filesystem::path program = WindowProgram();
  if (program.empty()) {
    std::cerr << "talav: the window front end is not installed (talav-window is neither beside talav nor in "
              << TALAV_WINDOW_FROM_TALAV << "; build with libsdl2-dev)\n";
    return kUsageStatus;
  }
  execv(program.c_str(), argv);
  std::cerr << "talav: cannot start " << program.string() << ": " << std::strerror(errno) << "\n";
  return kNoWindowStatus;
}

bool AsksForDoor(const std::vector<std::string_view>& args) {
  return std::find(args.begin(), args.end(), std::string_view("--door")) != args.end();
}

// A door's wrong option: a board's caller may be on standard error, so
// the problem goes to the door's log as well, and the usage only where
// standard error is no terminal (first, as talav's own line).
int RefuseDoor(const std::string& wrong, const std::vector<std::string_view>& args) {
  if (isatty(STDERR_FILENO) == 0) std::cerr << "talav: " << wrong << "\n" << talav::TalavUsage() << std::flush;
  return talav::door::RefuseDoorStart(wrong, args);
}

}  // namespace

int main(int argc, char** argv) {
  talav::IgnoreFileSizeSignal();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    talav::TalavOptions options;
    if (const talav::Result<void> parsed = talav::ParseTalavOptions(args, options); !parsed) {
      const std::string& wrong = parsed.error().message;
      if (AsksForDoor(args)) return RefuseDoor(wrong, args);
      std::cerr << "talav: " << wrong << "\n" << talav::TalavUsage();
      return kUsageStatus;
    }
    // Before --help too: talav-web asks this way whether its doors can run.
    if (const talav::Result<void> save = talav::CheckSaveSettings(options.save); !save) {
      const std::string& problem = save.error().message;
      if (options.door) return talav::door::RefuseDoorStart(problem, args);
      std::cerr << "talav: " << problem << "\n";
      return kUsageStatus;
    }
    if (options.help) {
      std::cout << talav::TalavUsage();
      return 0;
    }
    if (options.version) {
      std::cout << "talav " TALAV_VERSION "\n";
      return 0;
    }
    if (options.door)
      return talav::door::RunDoor(*options.door, options.save,
                                  talav::DoorImageDirectories(talav::ExecutableDirectory(), options.images), args);
    return options.window ? RunInWindow(argv) : RunInTerminal(options.save);
  } catch (const std::exception& failure) {
    std::cerr << "talav: " << failure.what() << "\n";
    return kFailureStatus;
  }
}
