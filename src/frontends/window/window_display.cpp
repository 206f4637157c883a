// The window itself. The picture is kept at the area's size and copied one
// to one into the window's own pixels (SDL's window surface: shared memory
// with the X server, or a texture where the desktop wants one), so what
// the window shows is exactly the project's scaling. A frame puts only the
// rectangles of the cells it changed on the screen: the comets change a
// few cells at a time, far apart, and a renderer without a GPU would
// otherwise copy the whole window for each of them.
#include "frontends/window/window_display.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace talav::window {
namespace {

// The cells that one Show or blink changed, as runs of neighbouring cells
// along a row, each of 1-based rows and columns: [left, right) and
// [top, bottom). Cells come in screen order.
class CellRuns {
 public:
  void Add(int row, int column) {
    if (!runs_.empty() && runs_.back().top == row && runs_.back().right == column) {
      ++runs_.back().right;
    } else {
      runs_.push_back({column, row, column + 1, row + 1});
    }
  }
  const std::vector<PictureRect>& Runs() const { return runs_; }

 private:
  std::vector<PictureRect> runs_;
};

// Beyond this many rectangles in one present, their bounding box goes
// instead: each rectangle costs the display server a request.
constexpr std::size_t kMostRectangles = 64;

SDL_Rect BoundingBox(const std::vector<SDL_Rect>& rects) {
  int left = rects.front().x;
  int top = rects.front().y;
  int right = left + rects.front().w;
  int bottom = top + rects.front().h;
  for (const SDL_Rect& r : rects) {
    left = std::min(left, r.x);
    top = std::min(top, r.y);
    right = std::max(right, r.x + r.w);
    bottom = std::max(bottom, r.y + r.h);
  }
  return {left, top, right - left, bottom - top};
}

constexpr const char* kTitle = "T\xC3\x85L\xC3\x85V";  // TÅLÅV in UTF-8
constexpr int kStartFactorWherePossible = 2;

int StartFactor(const DisplaySetup& setup) {
  if (setup.factor > 0) return setup.factor;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= kAreaUnitWidth * kStartFactorWherePossible &&
      usable.h >= kAreaUnitHeight * kStartFactorWherePossible) {
    return kStartFactorWherePossible;
  }
  return 1;
}

bool ShowsNothing(const char* driver) {
  const std::string_view name = driver != nullptr ? driver : "";
  return name == "dummy" || name == "evdev" || name == "offscreen";
}

// Whether the environment names a display, or a driver, at all. Without
// one SDL would go looking and its drivers complain on standard error
// before talav could say what is wrong.
bool NamesADisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != 0) return true;
  }
  return false;
}

constexpr const char* kNoDisplay =
    "cannot open a window: there is no display (neither DISPLAY nor WAYLAND_DISPLAY names one that answers)";

}  // namespace

Result<std::unique_ptr<WindowDisplay>> WindowDisplay::Open(const Font& font, const DisplaySetup& setup) {
  if (!setup.offScreenAllowed && !NamesADisplay()) return Failure{kNoDisplay};
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return Failure{std::string("cannot open a window: ") + SDL_GetError()};
  if (!setup.offScreenAllowed && ShowsNothing(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    return Failure{kNoDisplay};
  }
  // The window's own pixels, not a texture through OpenGL, wherever the
  // video driver has them: Mesa's software rasteriser would otherwise
  // draw the whole window for every frame. The environment may say otherwise.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  std::unique_ptr<WindowDisplay> display(new WindowDisplay(font));
  if (const Result<void> opened = display->OpenSdlWindow(setup); !opened) return opened.error();
  return display;
}

Result<void> WindowDisplay::OpenSdlWindow(const DisplaySetup& setup) {
  const int factor = StartFactor(setup);
  window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kAreaUnitWidth * factor,
                             kAreaUnitHeight * factor, SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (window_ == nullptr) return Failure{std::string("cannot open a window: ") + SDL_GetError()};
  SDL_SetWindowMinimumSize(window_, kAreaUnitWidth, kAreaUnitHeight);
  if (!FitArea()) return Failure{std::string("cannot draw in the window: ") + SDL_GetError()};
  SDL_StartTextInput();
  picture_ = BlankPicture(shown_.mode);
  for (int row = 1; row <= shown_.rows; ++row) {
    for (int column = 1; column <= kColumns; ++column) DrawCell(shown_, row, column, font_, blinkingShown_, picture_);
  }
  RedrawAll();
  return {};
}

WindowDisplay::~WindowDisplay() {
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

// Takes the window's pixels as they are after a resize (SDL makes them
// anew), blacks them out and fits the area into them. False only when SDL
// cannot give the window pixels.
bool WindowDisplay::FitArea() {
  surface_ = SDL_GetWindowSurface(window_);
  if (surface_ == nullptr) return false;
  const AreaRect area = AreaIn(surface_->w, surface_->h);
  const bool sameSize = area.width == area_.width && area.height == area_.height && scaled_.width() > 0;
  area_ = area;
  SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
  wholePending_ = true;
  pending_.clear();
  if (!sameSize) scaled_.Resize(area.width, area.height);
  return true;
}

void WindowDisplay::ChangeMode(const Screen& screen) {
  shown_ = screen;
  picture_ = BlankPicture(screen.mode);
  blinkingCells_ = 0;
  for (int row = 1; row <= shown_.rows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      DrawCell(shown_, row, column, font_, blinkingShown_, picture_);
      if (CellBlinks(shown_.mode, shown_.At(row, column))) ++blinkingCells_;
    }
  }
  RedrawAll();
}

void WindowDisplay::Show(const Screen& screen) {
  if (screen.modeChanged || screen.mode != shown_.mode) {
    ChangeMode(screen);
    return;
  }
  CellRuns changed;
  ForEachMarked(screen.changed, shown_.rows * kColumns, [&](int i) {
    Cell& cell = shown_.cells[static_cast<std::size_t>(i)];
    blinkingCells_ -= CellBlinks(shown_.mode, cell) ? 1 : 0;
    cell = screen.cells[static_cast<std::size_t>(i)];
    blinkingCells_ += CellBlinks(shown_.mode, cell) ? 1 : 0;
    const int row = i / kColumns + 1;
    const int column = i % kColumns + 1;
    DrawCell(shown_, row, column, font_, blinkingShown_, picture_);
    changed.Add(row, column);
  });
  RedrawCells(changed.Runs());
}

void WindowDisplay::SetBlinkingShown(bool shown) {
  if (shown == blinkingShown_) return;
  blinkingShown_ = shown;
  if (blinkingCells_ == 0) return;
  CellRuns blinking;
  for (int row = 1; row <= shown_.rows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (!CellBlinks(shown_.mode, shown_.At(row, column))) continue;
      DrawCell(shown_, row, column, font_, blinkingShown_, picture_);
      blinking.Add(row, column);
    }
  }
  RedrawCells(blinking.Runs());
}

// Only the area pixels of the changed cells are redrawn, copied into the
// window and marked for the next present.
void WindowDisplay::RedrawCells(const std::vector<PictureRect>& runs) {
  const int width = CellWidth(shown_.mode);
  for (const PictureRect& cells : runs) {
    CopyToSurface(scaled_.Redraw(picture_, {(cells.left - 1) * width, (cells.top - 1) * kCellHeight,
                                            (cells.right - 1) * width, (cells.bottom - 1) * kCellHeight}));
  }
}

void WindowDisplay::CopyToSurface(const AreaRect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return;
  if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) return;
  auto* target = static_cast<std::uint8_t*>(surface_->pixels) + (area_.y + rect.y) * surface_->pitch +
                 (area_.x + rect.x) * surface_->format->BytesPerPixel;
  SDL_ConvertPixels(rect.width, rect.height, SDL_PIXELFORMAT_ARGB8888, scaled_.Row(rect.y) + rect.x,
                    scaled_.width() * 4, surface_->format->format, target, surface_->pitch);
  if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  if (!wholePending_) pending_.push_back({area_.x + rect.x, area_.y + rect.y, rect.width, rect.height});
}

void WindowDisplay::RedrawAll() { RedrawCells({{1, 1, kColumns + 1, shown_.rows + 1}}); }

void WindowDisplay::HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if (FitArea()) RedrawAll();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN: wholePending_ = true; break;
    default: break;
  }
}

void WindowDisplay::Present() {
  int status = 0;
  if (wholePending_) {
    status = SDL_UpdateWindowSurface(window_);
  } else if (!pending_.empty()) {
    if (pending_.size() > kMostRectangles) pending_.assign(1, BoundingBox(pending_));
    status = SDL_UpdateWindowSurfaceRects(window_, pending_.data(), static_cast<int>(pending_.size()));
  } else {
    return;
  }
  // Pixels that SDL has dropped (a resize not handled yet) are made anew.
  if (status != 0 && FitArea()) {
    RedrawAll();
    SDL_UpdateWindowSurface(window_);
  }
  pending_.clear();
  wholePending_ = false;
  ++presents_;
}

std::optional<RgbImage> WindowDisplay::ReadArea() {
  Present();
  RgbImage image;
  image.width = area_.width;
  image.height = area_.height;
  image.rgb.resize(static_cast<std::size_t>(image.width * image.height * 3));
  if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) return std::nullopt;
  const auto* source = static_cast<const std::uint8_t*>(surface_->pixels) + area_.y * surface_->pitch +
                       area_.x * surface_->format->BytesPerPixel;
  const int status = SDL_ConvertPixels(image.width, image.height, surface_->format->format, source, surface_->pitch,
                                       SDL_PIXELFORMAT_RGB24, image.rgb.data(), image.width * 3);
  if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  if (status != 0) return std::nullopt;
  return image;
}

}  // namespace talav::window
