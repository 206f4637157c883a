// The console operations and the display rules they share.
#include "console/console.hpp"

#include <chrono>
#include <utility>

#include "console/image_file.hpp"
#include "console/key_names.hpp"
#include "console/program_end.hpp"

namespace talav {
namespace {

constexpr int kStartMode = kTextMode;

int RowsOf(int mode) { return mode == kGraphicsMode ? 30 : 25; }
int ColourAfterSwitch(int mode) { return mode == kGraphicsMode ? 15 : 7; }

}  // namespace

Console::Console(FrontEnd& frontEnd, std::vector<std::filesystem::path> imageDirectories)
    : frontEnd_(frontEnd), imageDirectories_(std::move(imageDirectories)) {
  screen_.cells.fill(Cell{' ', 7});
  screen_.changed.set();
}

void Console::Show() {
  if (screen_.changed.none() && !screen_.modeChanged) return;
  frontEnd_.Show(screen_);
  screen_.changed.reset();
  screen_.modeChanged = false;
}

// Mode 0 stores the attribute: colours 16-31 are 0-15 blinking, and the
// background is always black. Mode 12 stores the colour itself.
std::uint8_t Console::CurrentAttribute() const {
  if (screen_.mode == kGraphicsMode) return static_cast<std::uint8_t>(screen_.colour);
  const int colour = screen_.colour;
  return static_cast<std::uint8_t>((colour & 15) | ((colour & 16) != 0 ? 0x80 : 0));
}

// The fill colour: the current attribute in mode 0, black in mode 12.
Cell Console::Blank() const {
  if (screen_.mode == kGraphicsMode) return Cell{' ', 0};
  return Cell{' ', CurrentAttribute()};
}

void Console::SwitchMode(int mode) {
  screen_.mode = mode;
  screen_.rows = RowsOf(mode);
  screen_.colour = ColourAfterSwitch(mode);
  screen_.cells.fill(mode == kGraphicsMode ? Cell{' ', 0} : Cell{' ', 7});
  screen_.cursorRow = 1;
  screen_.cursorColumn = 1;
  screen_.changed.set();
  screen_.modeChanged = true;
  Show();
}

void Console::SetMode(int mode) {
  Record([&] { return "SetMode " + std::to_string(mode); });
  if (mode != kTextMode && mode != kGraphicsMode) {
    StopWithError(error::kIllegalFunctionCall, place::kSetMode);
  }
  if (mode == screen_.mode) return;
  SwitchMode(mode);
}

void Console::ClearScreen() {
  Record([&] { return std::string("ClearScreen"); });
  const Cell blank = Blank();
  for (int row = 1; row <= screen_.rows; ++row) {
    for (int column = 1; column <= kColumns; ++column) screen_.At(row, column) = blank;
  }
  screen_.changed.set();
  screen_.cursorRow = 1;
  screen_.cursorColumn = 1;
  Show();
}

void Console::MoveCursor(int row, int column) {
  Record([&] { return "MoveCursor " + std::to_string(row) + " " + std::to_string(column); });
  if (row < 1 || row > screen_.rows || column < 1 || column > kColumns) {
    StopWithError(error::kIllegalFunctionCall, place::kMoveCursor);
  }
  screen_.cursorRow = row;
  screen_.cursorColumn = column;
}

void Console::SetColour(int colour) {
  Record([&] { return "SetColour " + std::to_string(colour); });
  const int highest = screen_.mode == kGraphicsMode ? 15 : 31;
  if (colour < 0 || colour > highest) {
    StopWithError(error::kIllegalFunctionCall, place::kSetColour);
  }
  screen_.colour = colour;
}

void Console::BlankRow(int row) {
  const Cell blank = Blank();
  for (int column = 1; column <= kColumns; ++column) screen_.At(row, column) = blank;
}

// Rows 1 to R-1 move up by one; row R-1 becomes blank, row R stays.
void Console::ScrollUp() {
  const int bottom = screen_.rows - 1;
  for (int row = 1; row < bottom; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      screen_.At(row, column) = screen_.At(row + 1, column);
    }
  }
  BlankRow(bottom);
  for (int row = 1; row <= bottom; ++row) {
    for (int column = 1; column <= kColumns; ++column) screen_.changed.set(Screen::Index(row, column));
  }
}

// The cursor goes to column 1 of the next row; on the last two rows the
// scrolling area moves up instead and the cursor ends on row R-1.
void Console::LineBreak() {
  screen_.cursorColumn = 1;
  if (screen_.cursorRow >= screen_.rows - 1) {
    ScrollUp();
    screen_.cursorRow = screen_.rows - 1;
  } else {
    ++screen_.cursorRow;
  }
}

void Console::Put(std::uint8_t byte) {
  if (screen_.cursorColumn > kColumns) LineBreak();
  screen_.At(screen_.cursorRow, screen_.cursorColumn) = Cell{byte, CurrentAttribute()};
  screen_.changed.set(Screen::Index(screen_.cursorRow, screen_.cursorColumn));
  ++screen_.cursorColumn;
}

void Console::PrintText(std::string_view text) {
  Record([&] { return "PrintText \"" + TextNotation(text) + "\""; });
  const int column = screen_.cursorColumn;
  if (static_cast<int>(text.size()) > 81 - column && column > 1) LineBreak();
  for (char c : text) Put(static_cast<std::uint8_t>(c));
  LineBreak();
  Show();
}

KeyText Console::PollKey() {
  if (keys_.empty()) frontEnd_.CollectKeys(keys_);
  if (keys_.empty()) return {};
  KeyText key = std::move(keys_.front());
  keys_.pop_front();
  if (watcher_ != nullptr) watcher_->KeyAboutToBeHandedOver(screen_);
  Record([&] { return "PollKey \"" + KeyNotation(key) + "\""; });
  return key;
}

void Console::LoadScreenImage(std::string_view fileName) {
  Record([&] { return "LoadScreenImage \"" + TextNotation(fileName) + "\""; });
  const Result<ScreenImage> result = ReadImageFile(imageDirectories_, fileName);
  if (!result) {
    const int code = result.error().code;
    std::string places;
    for (const auto& directory : imageDirectories_) places += (places.empty() ? "" : ", ") + directory.string();
    imageProblem_ = std::string(fileName) + (code == error::kFileNotFound ? " is not in " : " cannot be read from ") +
                    (places.empty() ? std::string("any directory") : places);
    StopWithError(code, place::kLoadScreenImage);
  }
  // In mode 12 the text memory is not what the display shows.
  if (screen_.mode == kTextMode) StoreInTextScreen(*result, screen_);
  Show();
}

void Console::Pause() {
  Record([&] { return std::string("Pause"); });
  frontEnd_.Pace();
}

void Console::RestoreStartMode() {
  if (screen_.mode != kStartMode) SwitchMode(kStartMode);
}

void Console::EndProgram() {
  Record([&] { return std::string("EndProgram"); });
  RestoreStartMode();
  throw ProgramEnd{0, {}};
}

// A short pause first, so that keys typed just before the stop do not
// dismiss the message unread; those keys are then discarded.
void Console::WaitForAnyKey() {
  frontEnd_.CollectKeysAfter(std::chrono::milliseconds(500), keys_);
  keys_.clear();
  while (keys_.empty()) frontEnd_.CollectKeys(keys_);
  keys_.clear();
}

void Console::StopWithError(int code, ErrorPlace where) {
  Record([&] { return "StopWithError " + std::to_string(code); });
  const std::string message = StopMessageLine(code, where);
  screen_.colour = 7;  // readable in either mode, whatever was drawn last
  LineBreak();
  for (char c : message) Put(static_cast<std::uint8_t>(c));
  LineBreak();
  Show();
  if (frontEnd_.Interactive()) {
    LineBreak();
    for (char c : std::string_view("Hit any key to return to system")) Put(static_cast<std::uint8_t>(c));
    Show();
    // A display closed during this wait still ends the run with the error.
    try {
      WaitForAnyKey();
      LineBreak();
      Show();
    } catch (const ProgramEnd&) {
    }
  }
  RestoreStartMode();
  throw ProgramEnd{code, message};
}

}  // namespace talav
