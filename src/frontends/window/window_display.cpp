// The window itself. The picture is kept at the area's size and copied one
// to one, so what the window shows is exactly the project's scaling, on
// any renderer SDL picks.
#include "frontends/window/window_display.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace talav::window {
namespace {

// The cells that one Show or blink changed, as a box of 1-based rows and
// columns: [left, right) and [top, bottom).
class CellBox {
 public:
  void Add(int row, int column) {
    box_.left = std::min(box_.left, column);
    box_.right = std::max(box_.right, column + 1);
    box_.top = std::min(box_.top, row);
    box_.bottom = std::max(box_.bottom, row + 1);
  }
  bool Empty() const { return box_.left >= box_.right; }
  const PictureRect& Cells() const { return box_; }

 private:
  PictureRect box_{kColumns + 1, kMaxRows + 1, 0, 0};
};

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

std::unique_ptr<WindowDisplay> WindowDisplay::Open(const Font& font, const DisplaySetup& setup, std::string& error) {
  if (!setup.offScreenAllowed && !NamesADisplay()) {
    error = kNoDisplay;
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  if (!setup.offScreenAllowed && ShowsNothing(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    error = kNoDisplay;
    return nullptr;
  }
  std::unique_ptr<WindowDisplay> display(new WindowDisplay(font));
  if (!display->OpenSdlWindow(setup, error)) return nullptr;
  return display;
}

bool WindowDisplay::OpenSdlWindow(const DisplaySetup& setup, std::string& error) {
  const int factor = StartFactor(setup);
  window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kAreaUnitWidth * factor,
                             kAreaUnitHeight * factor, SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (window_ == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kAreaUnitWidth, kAreaUnitHeight);
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr || !FitArea()) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  SDL_StartTextInput();
  picture_ = BlankPicture(shown_.mode);
  for (int row = 1; row <= shown_.rows; ++row) {
    for (int column = 1; column <= kColumns; ++column) DrawCell(shown_, row, column, font_, blinkingShown_, picture_);
  }
  RedrawAll();
  return true;
}

WindowDisplay::~WindowDisplay() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

// Makes the texture match the area for the window's present size. False
// only when SDL cannot make the texture.
bool WindowDisplay::FitArea() {
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return false;
  const AreaRect area = AreaIn(width, height);
  const bool sameSize = texture_ != nullptr && area.width == area_.width && area.height == area_.height;
  area_ = area;
  if (sameSize) return true;
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, area.width, area.height);
  if (texture_ == nullptr) return false;
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  scaled_.Resize(area.width, area.height);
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
  CellBox changed;
  const int cells = shown_.rows * kColumns;
  for (int i = 0; i < cells; ++i) {
    if (!screen.changed.test(static_cast<std::size_t>(i))) continue;
    Cell& cell = shown_.cells[static_cast<std::size_t>(i)];
    blinkingCells_ -= CellBlinks(shown_.mode, cell) ? 1 : 0;
    cell = screen.cells[static_cast<std::size_t>(i)];
    blinkingCells_ += CellBlinks(shown_.mode, cell) ? 1 : 0;
    const int row = i / kColumns + 1;
    const int column = i % kColumns + 1;
    DrawCell(shown_, row, column, font_, blinkingShown_, picture_);
    changed.Add(row, column);
  }
  if (!changed.Empty()) RedrawCells(changed.Cells());
}

void WindowDisplay::SetBlinkingShown(bool shown) {
  if (shown == blinkingShown_) return;
  blinkingShown_ = shown;
  if (blinkingCells_ == 0) return;
  CellBox blinking;
  for (int row = 1; row <= shown_.rows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (!CellBlinks(shown_.mode, shown_.At(row, column))) continue;
      DrawCell(shown_, row, column, font_, blinkingShown_, picture_);
      blinking.Add(row, column);
    }
  }
  if (!blinking.Empty()) RedrawCells(blinking.Cells());
}

// Only the area pixels of the changed cells are redrawn and uploaded: the
// comets change a few cells at a time, far apart.
void WindowDisplay::RedrawCells(const PictureRect& cells) {
  const int width = CellWidth(shown_.mode);
  const AreaRect redrawn = scaled_.Redraw(picture_, {(cells.left - 1) * width, (cells.top - 1) * kCellHeight,
                                                     (cells.right - 1) * width, (cells.bottom - 1) * kCellHeight});
  if (redrawn.width > 0) {
    const SDL_Rect rect{redrawn.x, redrawn.y, redrawn.width, redrawn.height};
    SDL_UpdateTexture(texture_, &rect, scaled_.Row(redrawn.y) + redrawn.x, scaled_.width() * 4);
  }
  renderPending_ = true;
}

void WindowDisplay::RedrawAll() { RedrawCells({1, 1, kColumns + 1, shown_.rows + 1}); }

void WindowDisplay::HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if (FitArea()) RedrawAll();
      renderPending_ = true;
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN: renderPending_ = true; break;
    default: break;
  }
}

void WindowDisplay::Render() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const SDL_Rect target{area_.x, area_.y, area_.width, area_.height};
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
}

void WindowDisplay::Present() {
  if (!renderPending_) return;
  Render();
  SDL_RenderPresent(renderer_);
  renderPending_ = false;
  ++presents_;
}

std::optional<RgbImage> WindowDisplay::ReadArea() {
  Render();
  RgbImage image;
  image.width = area_.width;
  image.height = area_.height;
  image.rgb.resize(static_cast<std::size_t>(image.width * image.height * 3));
  const SDL_Rect rect{area_.x, area_.y, area_.width, area_.height};
  const int status = SDL_RenderReadPixels(renderer_, &rect, SDL_PIXELFORMAT_RGB24, image.rgb.data(), image.width * 3);
  SDL_RenderPresent(renderer_);
  renderPending_ = false;
  if (status != 0) return std::nullopt;
  return image;
}

}  // namespace talav::window
