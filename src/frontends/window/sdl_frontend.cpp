// The window's event loop. A frame is one present: the cells changed since
// the last frame are drawn into the picture and the picture goes on the
// screen once. Waiting for a key sleeps in SDL_WaitEvent with no limit;
// only a blinking character on the text screen, or the end of the
// animation's step, sets one.
#include "frontends/window/sdl_frontend.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "console/program_end.hpp"
#include "frontends/window/window_frontend.hpp"

namespace talav::window {
namespace {

// The whole milliseconds left until `until`; SDL waits no finer.
int MillisecondsUntil(std::chrono::steady_clock::time_point until) {
  const auto left = until - std::chrono::steady_clock::now();
  return static_cast<int>(std::chrono::floor<std::chrono::milliseconds>(left).count());
}

}  // namespace

WindowFrontEnd::WindowFrontEnd(std::unique_ptr<WindowDisplay> display) : display_(std::move(display)) {
  display_->Present();
}

void WindowFrontEnd::Present(const Screen& frame) {
  display_->Show(frame);
  FollowBlinking();
  display_->Present();
}

void WindowFrontEnd::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: throw ProgramEnd{0, ""};
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) throw ProgramEnd{0, ""};
      display_->HandleWindowEvent(event.window);
      break;
    default: translator_.Translate(event, arrived()); break;
  }
}

bool WindowFrontEnd::HandleWaitingEvents() {
  SDL_Event event;
  bool any = false;
  while (SDL_PollEvent(&event) != 0) {
    HandleEvent(event);
    any = true;
  }
  return any;
}

// Blinking characters change their phase at fixed times from the start;
// only while one is on the screen is there a reason to wake for it.
std::optional<Clock::time_point> WindowFrontEnd::NextBlinkChange() const {
  if (!display_->HasBlinkingCells()) return std::nullopt;
  const auto elapsed = Clock::now() - start_;
  return start_ + (elapsed / kBlinkHalfPeriod + 1) * kBlinkHalfPeriod;
}

void WindowFrontEnd::FollowBlinking() { display_->SetBlinkingShown(BlinkingShownAt(Clock::now() - start_)); }

void WindowFrontEnd::WaitForEvent(std::optional<Clock::time_point> until) {
  SDL_Event event;
  int got = 0;
  if (!until) {
    got = SDL_WaitEvent(&event);
  } else if (const int milliseconds = MillisecondsUntil(*until); milliseconds > 0) {
    got = SDL_WaitEventTimeout(&event, milliseconds);
  } else {
    std::this_thread::sleep_until(*until);  // the last fraction of a millisecond
  }
  if (got != 0) {
    HandleEvent(event);
    HandleWaitingEvents();
  }
}

void WindowFrontEnd::WaitForInput(std::optional<Clock::time_point> until) {
  if (!HandleWaitingEvents()) {
    std::optional<Clock::time_point> wake = until;
    if (const auto blink = NextBlinkChange(); blink && (!wake || *blink < *wake)) wake = blink;
    WaitForEvent(wake);
  }
  FollowBlinking();
  display_->Present();  // a blink, an exposure or a resize
}

std::optional<Font> LoadWindowFont(const std::filesystem::path& file, std::string& error) {
  FontResult font = LoadPsfFont(file);
  if (auto* loaded = std::get_if<Font>(&font)) return *loaded;
  error = "cannot use the console font " + file.string() + ": " + std::get<std::string>(font) +
          ". The window draws with the VGA's code page 437 font from Debian's console-data package "
          "(apt-get install console-data).";
  return std::nullopt;
}

std::unique_ptr<WindowFrontEnd> OpenWindowWith(const WindowSetup& setup, std::string& error) {
  const std::optional<Font> font = LoadWindowFont(setup.fontFile, error);
  if (!font) return nullptr;
  std::unique_ptr<WindowDisplay> display = WindowDisplay::Open(*font, setup.display, error);
  if (!display) return nullptr;
  return std::make_unique<WindowFrontEnd>(std::move(display));
}

std::unique_ptr<FrontEnd> OpenWindow(std::string& error) { return OpenWindowWith(WindowSetup{}, error); }

}  // namespace talav::window
