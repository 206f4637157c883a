// The window front end: the display, SDL's event loop, the keyboard and
// the animation's pace. Tests and tools reach it here with a font and a
// scale of their own.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "console/frontend.hpp"
#include "console/window/psf_font.hpp"
#include "console/window/sdl_keys.hpp"
#include "console/window/window_display.hpp"

namespace talav::window {

struct WindowSetup {
  std::filesystem::path fontFile = kConsoleFontPath;
  DisplaySetup display;
};

class WindowFrontEnd final : public FrontEnd {
 public:
  explicit WindowFrontEnd(std::unique_ptr<WindowDisplay> display);

  void Show(const Screen& screen) override;
  void Pace() override;
  void CollectKeys(KeyQueue& queue) override;
  bool Interactive() const override { return true; }

  WindowDisplay& display() { return *display_; }

 private:
  using Clock = std::chrono::steady_clock;
  void HandleEvent(const SDL_Event& event);
  void HandleWaitingEvents();
  void WaitForEvent(Clock::duration longest);
  void FollowBlinking();
  Clock::duration UntilBlinkChange() const;
  void Present();

  std::unique_ptr<WindowDisplay> display_;
  KeyTranslator translator_;
  KeyQueue arrived_;  // keys that came while the program was not asking
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastPresent_{};
};

// The window with the given font file and scale.
std::unique_ptr<WindowFrontEnd> OpenWindowWith(const WindowSetup& setup, std::string& error);

// The font to draw the window with; without one, `error` says why and
// which package brings the console font.
std::optional<Font> LoadWindowFont(const std::filesystem::path& file, std::string& error);

}  // namespace talav::window
