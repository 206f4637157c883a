// The window's event loop. A frame is one present: the cells changed since
// the last frame are drawn into the picture and their rectangles go on the
// screen once. Waiting for a key sleeps in SDL_WaitEvent with no limit;
// only a blinking character on the text screen, or the end of the
// animation's step, sets one. On SDL's drivers that show nothing (the
// tests' and the benches'), whose SDL_WaitEvent would wake every
// millisecond, it sleeps on an eventfd that every queued event writes to.
#include "frontends/window/sdl_frontend.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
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

// The drivers whose events all come through SDL's queue from this process
// (no display server, no input devices), and whose wait polls.
bool WaitsByPolling(const char* driver) {
  const std::string_view name = driver != nullptr ? driver : "";
  return name == "dummy" || name == "offscreen";
}

// A sleep that a pushed event or a signal ends; the pushing thread puts
// the event in the queue right after its watch ran, so a wakeup that
// finds the queue empty looks again for a few milliseconds (never past the
// wait's end). An event this thread already took may have written too.
constexpr int kLooksAfterWakeup = 10;

}  // namespace

WindowFrontEnd::WindowFrontEnd(std::unique_ptr<WindowDisplay> display) : display_(std::move(display)) {
  if (WaitsByPolling(SDL_GetCurrentVideoDriver())) {
    wakeup_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeup_ >= 0) SDL_AddEventWatch(&WindowFrontEnd::WakeOnEvent, this);
  }
  display_->Present();
}

WindowFrontEnd::~WindowFrontEnd() {
  if (wakeup_ >= 0) {
    SDL_DelEventWatch(&WindowFrontEnd::WakeOnEvent, this);
    close(wakeup_);
  }
}

// SDL marks the end of each look into its queue with a sentinel, which is
// never delivered; only the events that are wake the wait.
int WindowFrontEnd::WakeOnEvent(void* frontEnd, SDL_Event* event) {
  if (event->type == SDL_POLLSENTINEL) return 0;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(static_cast<WindowFrontEnd*>(frontEnd)->wakeup_, &one, sizeof one);
  return 0;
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

// Sleeps until an event was pushed, a signal came (SDL's handlers turn
// SIGINT and SIGTERM into SDL_QUIT at the next look) or `until` passed.
void WindowFrontEnd::WaitForWakeup(std::optional<Clock::time_point> until) {
  timespec left{};
  if (until) {
    const auto nanoseconds = std::max<std::chrono::nanoseconds::rep>(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(*until - Clock::now()).count());
    left.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    left.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
  }
  pollfd wakeup{wakeup_, POLLIN, 0};
  const bool woken = ppoll(&wakeup, 1, until ? &left : nullptr, nullptr) > 0;
  std::uint64_t count = 0;
  if (woken) [[maybe_unused]]
    const ssize_t read_ = read(wakeup_, &count, sizeof count);
  bool any = HandleWaitingEvents();
  for (int look = 0; woken && !any && look < kLooksAfterWakeup && (!until || Clock::now() < *until); ++look) {
    SDL_Delay(1);
    any = HandleWaitingEvents();
  }
}

void WindowFrontEnd::WaitForEvent(std::optional<Clock::time_point> until) {
  if (wakeup_ >= 0) {
    WaitForWakeup(until);
    return;
  }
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

Result<Font> LoadWindowFont(const std::filesystem::path& file) {
  Result<Font> font = LoadPsfFont(file);
  if (font) return font;
  return Failure{"cannot use the console font " + file.string() + ": " + font.error().message +
                 ". The window draws with the VGA's code page 437 font from Debian's console-data package "
                 "(apt-get install console-data)."};
}

Result<std::unique_ptr<WindowFrontEnd>> OpenWindowWith(const WindowSetup& setup) {
  const Result<Font> font = LoadWindowFont(setup.fontFile);
  if (!font) return font.error();
  Result<std::unique_ptr<WindowDisplay>> display = WindowDisplay::Open(*font, setup.display);
  if (!display) return display.error();
  return std::make_unique<WindowFrontEnd>(std::move(*display));
}

Result<std::unique_ptr<FrontEnd>> OpenWindow() {
  auto window = OpenWindowWith(WindowSetup{});
  if (!window) return window.error();
  return std::unique_ptr<FrontEnd>(std::move(*window));
}

}  // namespace talav::window
