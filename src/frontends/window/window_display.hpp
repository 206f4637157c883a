// The SDL window and what it shows: the cells drawn by the rasteriser,
// scaled into the window's 4:3 area, put on the screen only where
// something changed. Knows nothing of keys or of the program's pace.
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/result.hpp"
#include "console/screen.hpp"
#include "frontends/window/png_writer.hpp"
#include "frontends/window/psf_font.hpp"
#include "frontends/window/rasterise.hpp"
#include "frontends/window/scaled_picture.hpp"

namespace talav::window {

struct DisplaySetup {
  // The area's whole factor at start; 0 for 2 where the screen allows it,
  // else 1.
  int factor = 0;
  // Whether a video driver that shows nothing (SDL's dummy and offscreen
  // drivers) will do: for tests and pictures, never for a person, whom
  // SDL would otherwise give an invisible window when there is no display.
  bool offScreenAllowed = false;
};

class WindowDisplay {
 public:
  // Opens the window, or fails saying why it cannot.
  static Result<std::unique_ptr<WindowDisplay>> Open(const Font& font, const DisplaySetup& setup);
  ~WindowDisplay();
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  // Draws the cells marked as changed (all of them after a change of
  // mode); they reach the screen with the next Present.
  void Show(const Screen& screen);
  // Redraws the blinking characters if the phase changed.
  void SetBlinkingShown(bool shown);
  bool HasBlinkingCells() const { return blinkingCells_ > 0; }
  bool BlinkingShown() const { return blinkingShown_; }
  // Resizing, exposure and the like.
  void HandleWindowEvent(const SDL_WindowEvent& event);

  // Puts the rectangles that changed since last time on the screen.
  void Present();
  // How many times the picture went on the screen.
  long presents() const { return presents_; }
  // The area's pixels exactly as the window shows them.
  std::optional<RgbImage> ReadArea();

  AreaRect area() const { return area_; }
  SDL_Window* window() const { return window_; }

 private:
  WindowDisplay(const Font& font) : font_(font) {}
  Result<void> OpenSdlWindow(const DisplaySetup& setup);
  bool FitArea();
  void ChangeMode(const Screen& screen);
  void RedrawCells(const std::vector<PictureRect>& runs);
  void RedrawAll();
  void CopyToSurface(const AreaRect& rect);

  Font font_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's own pixels, SDL's to free
  Screen shown_;                    // the cells as last drawn
  bool blinkingShown_ = true;
  int blinkingCells_ = 0;
  Picture picture_;
  ScaledPicture scaled_;
  AreaRect area_{};
  std::vector<SDL_Rect> pending_;  // the window's rectangles not yet on the screen
  bool wholePending_ = true;       // the whole window, after a resize or an exposure
  long presents_ = 0;
};

}  // namespace talav::window
