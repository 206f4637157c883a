// The window's event loop. The program polls for keys without pause, so
// every poll that finds none waits for SDL's next event with a timeout:
// an idle window sleeps in the kernel instead of spinning. Frames reach
// the screen at the animation's steps, when the program looks for a key,
// and otherwise at most one display frame late.
#include "console/window/sdl_frontend.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "console/pace.hpp"
#include "console/program_end.hpp"
#include "console/window/window_frontend.hpp"

namespace talav::window {
namespace {

// The longest a poll that finds no key waits; any event ends it earlier.
constexpr std::chrono::milliseconds kIdleWait{50};
// Drawing between the program's waits reaches the screen at this rate.
constexpr std::chrono::milliseconds kFrameInterval{16};

int WholeMilliseconds(std::chrono::steady_clock::duration d) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

WindowFrontEnd::WindowFrontEnd(std::unique_ptr<WindowDisplay> display) : display_(std::move(display)) {
  display_->Present();
  lastPresent_ = Clock::now();
}

void WindowFrontEnd::Present() {
  display_->Present();
  lastPresent_ = Clock::now();
}

void WindowFrontEnd::Show(const Screen& screen) {
  display_->Show(screen);
  if (Clock::now() - lastPresent_ >= kFrameInterval) Present();
}

void WindowFrontEnd::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      throw ProgramEnd{0, ""};
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) throw ProgramEnd{0, ""};
      display_->HandleWindowEvent(event.window);
      break;
    default:
      translator_.Translate(event, arrived_);
      break;
  }
}

void WindowFrontEnd::HandleWaitingEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) HandleEvent(event);
}

void WindowFrontEnd::WaitForEvent(Clock::duration longest) {
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, std::max(1, WholeMilliseconds(longest))) != 0) {
    HandleEvent(event);
    HandleWaitingEvents();
  }
}

WindowFrontEnd::Clock::duration WindowFrontEnd::UntilBlinkChange() const {
  const auto elapsed = Clock::now() - start_;
  const auto next = (elapsed / kBlinkHalfPeriod + 1) * kBlinkHalfPeriod;
  return next - elapsed;
}

void WindowFrontEnd::FollowBlinking() { display_->SetBlinkingShown(BlinkingShownAt(Clock::now() - start_)); }

void WindowFrontEnd::CollectKeys(KeyQueue& queue) {
  HandleWaitingEvents();
  FollowBlinking();
  Present();
  if (arrived_.empty()) {
    Clock::duration wait = kIdleWait;
    if (display_->HasBlinkingCells()) wait = std::min(wait, UntilBlinkChange());
    WaitForEvent(wait);
    FollowBlinking();
    Present();
  }
  while (!arrived_.empty()) {
    queue.push_back(std::move(arrived_.front()));
    arrived_.pop_front();
  }
}

// The step's pause starts when the program has drawn it; putting the frame
// on the screen happens within the pause. Keys typed while the comets run
// are kept, in order, for the next poll.
void WindowFrontEnd::Pace() {
  const auto until = Clock::now() + kAnimationStep;
  Present();
  for (;;) {
    HandleWaitingEvents();
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) break;
    if (left >= std::chrono::milliseconds(1)) {
      WaitForEvent(std::chrono::duration_cast<std::chrono::milliseconds>(left));
    } else {
      std::this_thread::sleep_until(until);
    }
  }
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
