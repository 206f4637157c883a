// talav-window: talav --window, in a process of its own. talav execs it
// with its own command line, so the window's libraries (SDL and all it
// brings) are loaded only by a person's window, never by talav in a
// terminal or by a door. Screen images are looked for as talav looks for
// them: in the current directory, beside talav, then in the installed
// share directory.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "application/file_system.hpp"
#include "frontends/window/window_frontend.hpp"
#include "mains/image-directories/image_directories.hpp"
#include "mains/options/talav_options.hpp"
#include "mains/person-run/person_run.hpp"
#include "program/app/program.hpp"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kNoWindowStatus = 1;
constexpr int kFailureStatus = 70;

// Where the talav that started this window lies: beside it in a build,
// else the installation's bin directory, seen from the libexec one.
std::filesystem::path TalavDirectory() {
  const std::filesystem::path here = talav::ExecutableDirectory();
  if (here.empty()) return here;
  std::error_code error;
  if (std::filesystem::exists(here / "talav", error)) return here;
  return (here / TALAV_FROM_WINDOW).lexically_normal();
}

int RunInWindow(const talav::SaveSettings& save) {
  auto opened = talav::window::OpenWindow();
  if (!opened) {
    std::cerr << "talav: " << opened.error().message << "\n";
    return kNoWindowStatus;
  }
  auto window = std::move(*opened);
  const talav::ProgramReport end = talav::RunForPerson(*window, save, TalavDirectory());
  window.reset();
  return talav::FinishForPerson(end);
}

}  // namespace

int main(int argc, char** argv) {
  talav::IgnoreFileSizeSignal();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    talav::TalavOptions options;
    if (const talav::Result<void> parsed = talav::ParseTalavOptions(args, options); !parsed) {
      std::cerr << "talav: " << parsed.error().message << "\n" << talav::TalavUsage();
      return kUsageStatus;
    }
    if (options.help) {
      std::cout << talav::TalavUsage();
      return 0;
    }
    if (options.door) {
      std::cerr << "talav: a door is served by talav --door, not by the window\n";
      return kUsageStatus;
    }
    return RunInWindow(options.save);
  } catch (const std::exception& failure) {
    std::cerr << "talav: " << failure.what() << "\n";
    return kFailureStatus;
  }
}
