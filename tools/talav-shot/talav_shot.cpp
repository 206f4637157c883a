// talav-shot: pictures of the program as its window draws them, for the
// project's tests and docs. Runs talav in the SDL window with the keys of
// a key script and saves the window's pixels as PNG at chosen moments.
// talav itself takes no such options; this tool is the way to them.
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "console/program_end.hpp"
#include "frontends/headless/key_script.hpp"
#include "frontends/window/png_writer.hpp"
#include "frontends/window/sdl_frontend.hpp"
#include "frontends/window/window_display.hpp"
#include "program/app/program.hpp"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;
constexpr std::string_view kUsage =
    "usage: talav-shot [--factor N] [--images DIR] [--font FILE] SCRIPT SHOT...\n"
    "Runs talav in a window in the current directory with the keys of the key\n"
    "script SCRIPT (\"-\": standard input) and saves the window's pixels as PNG:\n"
    "  FILE.png@K     when the program asks for a key after the first K keys\n"
    "  FILE.png@K+P   at the P-th animation step after the K-th key\n"
    "  --factor N     the window's whole scale factor (default 2)\n"
    "  --images DIR   where the screen images are (default: the current directory)\n"
    "  --font FILE    the PSF font (default: console-data's default8x16)\n"
    "Blinking characters are shown in their visible phase. Without a display,\n"
    "SDL_VIDEODRIVER=dummy draws the same pixels off screen.\n";

struct Shot {
  std::string file;
  int keys = 0;   // keys handed over before the moment
  int paces = 0;  // animation steps after the last of them; 0: the next poll
  bool taken = false;
};

struct Options {
  int factor = 2;
  std::string images = ".";
  std::string font = talav::window::kConsoleFontPath;
  std::string script;
  std::vector<Shot> shots;
};

bool ParseNumber(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

bool ParseShot(std::string_view arg, Shot& shot) {
  const auto at = arg.rfind('@');
  if (at == std::string_view::npos || at == 0) return false;
  shot.file = arg.substr(0, at);
  std::string_view moment = arg.substr(at + 1);
  if (const auto plus = moment.find('+'); plus != std::string_view::npos) {
    if (!ParseNumber(moment.substr(plus + 1), shot.paces) || shot.paces == 0) return false;
    moment = moment.substr(0, plus);
  }
  return ParseNumber(moment, shot.keys);
}

bool ParseOptions(const std::vector<std::string_view>& args, Options& options) {
  std::size_t i = 0;
  for (; i < args.size() && args[i].starts_with("--"); i += 2) {
    if (i + 1 >= args.size()) return false;
    if (args[i] == "--factor") {
      if (!ParseNumber(args[i + 1], options.factor) || options.factor < 1) return false;
    } else if (args[i] == "--images") {
      options.images = args[i + 1];
    } else if (args[i] == "--font") {
      options.font = args[i + 1];
    } else {
      return false;
    }
  }
  if (i + 2 > args.size()) return false;
  options.script = args[i++];
  for (; i < args.size(); ++i) {
    Shot shot;
    if (!ParseShot(args[i], shot)) return false;
    options.shots.push_back(shot);
  }
  return true;
}

// The window's display with keys from the script, handed over one per
// poll, so that a poll with K keys handed over is the moment after the
// program has dealt with the K-th. Nothing waits: the pictures are the
// same however fast the run goes.
class ShotFrontEnd final : public talav::FrontEnd {
 public:
  ShotFrontEnd(talav::window::WindowDisplay& display, std::vector<talav::KeyText> keys, std::vector<Shot>& shots)
      : display_(display), keys_(std::move(keys)), shots_(shots) {}

  void Show(const talav::Screen& screen) override { display_.Show(screen); }

  void Pace() override {
    ++paces_;
    TakeShots();
    HandleWindowEvents();
  }

  void CollectKeys(talav::KeyQueue& queue) override {
    paces_ = 0;
    TakeShots();
    HandleWindowEvents();
    if (handedOver_ >= keys_.size()) throw talav::ProgramEnd{0, ""};
    queue.push_back(keys_[handedOver_++]);
  }

  void CollectKeysAfter(std::chrono::milliseconds, talav::KeyQueue&) override {}

  bool Interactive() const override { return false; }
  bool failed() const { return failed_; }

 private:
  void TakeShots() {
    for (Shot& shot : shots_) {
      if (shot.taken || shot.keys != static_cast<int>(handedOver_) || shot.paces != paces_) continue;
      shot.taken = true;
      const auto image = display_.ReadArea();
      const talav::Result<void> written =
          image ? talav::window::WritePng(shot.file, *image)
                : talav::Failure{std::string("cannot read the window: ") + SDL_GetError()};
      if (!written) {
        std::cerr << "talav-shot: " << shot.file << ": " << written.error().message << "\n";
        failed_ = true;
      }
    }
  }

  void HandleWindowEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT) throw talav::ProgramEnd{0, ""};
      if (event.type == SDL_WINDOWEVENT) display_.HandleWindowEvent(event.window);
    }
    display_.Present();
  }

  talav::window::WindowDisplay& display_;
  std::vector<talav::KeyText> keys_;
  std::vector<Shot>& shots_;
  std::size_t handedOver_ = 0;
  int paces_ = 0;
  bool failed_ = false;
};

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
  auto script = talav::LoadKeyScript(options.script);
  if (!script) {
    std::cerr << "talav-shot: " << script.error().message << "\n";
    return kUsageStatus;
  }
  std::vector<talav::KeyText> keys = std::move(*script);

  const auto font = talav::window::LoadWindowFont(options.font);
  if (!font) {
    std::cerr << "talav-shot: " << font.error().message << "\n";
    return kFailureStatus;
  }
  auto opened = talav::window::WindowDisplay::Open(*font, talav::window::DisplaySetup{options.factor, true});
  if (!opened) {
    std::cerr << "talav-shot: " << opened.error().message << "\n";
    return kFailureStatus;
  }
  auto display = std::move(*opened);

  ShotFrontEnd frontEnd(*display, std::move(keys), options.shots);
  talav::Console console(frontEnd, {options.images});
  const talav::ProgramEnd end = talav::RunProgram(console);
  display.reset();

  if (!end.message.empty()) std::cerr << "talav-shot: the program stopped: " << end.message << "\n";
  bool allTaken = true;
  for (const Shot& shot : options.shots) {
    if (shot.taken) continue;
    std::cerr << "talav-shot: " << shot.file << ": the run never came to that moment\n";
    allTaken = false;
  }
  if (frontEnd.failed() || !allTaken) return kFailureStatus;
  return end.status;
}
