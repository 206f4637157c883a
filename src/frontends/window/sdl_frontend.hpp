// The window front end: the display, SDL's event loop, the keyboard and
// the animation's pace. Tests and tools reach it here with a font and a
// scale of their own.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "console/result.hpp"
#include "frontends/window/psf_font.hpp"
#include "frontends/window/sdl_keys.hpp"
#include "frontends/window/window_display.hpp"
#include "kit/framed_frontend.hpp"

namespace talav::window {

struct WindowSetup {
  std::filesystem::path fontFile = kConsoleFontPath;
  DisplaySetup display;
};

class WindowFrontEnd final : public FramedFrontEnd {
 public:
  explicit WindowFrontEnd(std::unique_ptr<WindowDisplay> display);
  ~WindowFrontEnd() override;
  WindowFrontEnd(const WindowFrontEnd&) = delete;
  WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

  bool Interactive() const override { return true; }

  WindowDisplay& display() { return *display_; }

 protected:
  void Present(const Screen& frame) override;
  void WaitForInput(std::optional<Clock::time_point> until) override;

 private:
  void HandleEvent(const SDL_Event& event);
  bool HandleWaitingEvents();
  void WaitForEvent(std::optional<Clock::time_point> until);
  void WaitForWakeup(std::optional<Clock::time_point> until);
  static int WakeOnEvent(void* frontEnd, SDL_Event* event);
  void FollowBlinking();
  std::optional<Clock::time_point> NextBlinkChange() const;

  std::unique_ptr<WindowDisplay> display_;
  KeyTranslator translator_;
  Clock::time_point start_ = Clock::now();
  // On a driver with no display and no input of its own, SDL can only
  // wait by polling; there each event that enters SDL's queue writes to
  // this eventfd instead, and the wait sleeps on it. -1 elsewhere.
  int wakeup_ = -1;
};

// The window with the given font file and scale.
Result<std::unique_ptr<WindowFrontEnd>> OpenWindowWith(const WindowSetup& setup);

// The font to draw the window with; without one, the Failure says why and
// which package brings the console font.
Result<Font> LoadWindowFont(const std::filesystem::path& file);

}  // namespace talav::window
