// The door's view: frames as differences, the warning bar as a layer over
// the frame, and the too-small notice.
#include "frontends/door/door_view.hpp"

#include <algorithm>
#include <array>

#include "kit/ansi/door_sequences.hpp"
#include "kit/ansi/sgr_colours.hpp"

namespace talav::door {
namespace {

// A BBS screen is drawn from the top-left corner, in the 16 ANSI colours;
// a caller's terminal erases in the current background.
ansi::EncoderSetup EncoderSetupOf(ansi::Charset charset) {
  ansi::EncoderSetup setup;
  setup.charset = charset;
  setup.palette = ansi::PcAnsiPalette();
  setup.eraseScreen = "\x1b[2J";
  return setup;
}

// Room for an animation step's frame, so that it grows without copies.
constexpr std::size_t kFrameReserve = 256;

std::string_view WarningText(LimitKind kind) {
  return kind == LimitKind::kIdle ? " NO KEY FOR A WHILE: PRESS A KEY WITHIN A MINUTE TO STAY ON THE LINE"
                                  : " ONE MINUTE OF YOUR TIME ON THE BOARD IS LEFT";
}

}  // namespace

DoorView::DoorView(ansi::Charset charset, bool boardCaller)
    : charset_(charset), boardCaller_(boardCaller), encoder_(EncoderSetupOf(charset)) {}

bool DoorView::UseCharset(ansi::Charset charset) {
  if (charset == charset_) return false;
  charset_ = charset;
  encoder_ = ansi::CellEncoder(EncoderSetupOf(charset));
  noticeShown_ = false;
  noticeRows_ = 0;
  return true;
}

std::string DoorView::Text(std::string_view cp437) const {
  std::string out;
  for (char c : cp437) ansi::AppendGlyph(static_cast<std::uint8_t>(c), charset_, out);
  return out;
}

void DoorView::Take(const Screen& frame) {
  // After the notice the encoder knows nothing of the caller's screen, so
  // this frame is drawn whole.
  noticeShown_ = false;
  unsent_ |= frame.changed;
  unsentWhole_ = unsentWhole_ || frame.modeChanged;
}

// The warning bar, while one is on show, as a row laid over the frame's
// top row: the encoder reads the rest from the frame itself. It sends
// only the cells that differ from what the caller's screen holds, so the
// bar costs nothing while it stays.
std::string DoorView::Frame(const Screen& frame) {
  std::string out;
  out.reserve(kFrameReserve);
  if (warning_) {
    std::array<Cell, kColumns> bar;
    const std::string_view text = WarningText(*warning_);
    const std::uint8_t colour = frame.mode == kGraphicsMode ? 14 : 0x4E;  // yellow (on red in text mode)
    ScreenMarks marked = unsent_;
    for (std::size_t index = 0; index < bar.size(); ++index) {
      bar[index] = Cell{index < text.size() ? static_cast<std::uint8_t>(text[index]) : std::uint8_t{' '}, colour};
      marked.set(index);
    }
    encoder_.Encode(ansi::FrameCells{frame, marked, unsentWhole_, &bar}, out);
  } else {
    encoder_.Encode(ansi::FrameCells{frame, unsent_, unsentWhole_}, out);
  }
  unsent_.reset();
  unsentWhole_ = false;
  return out;
}

std::string DoorView::Request() {
  std::string out;
  if (encoder_.CursorRow().value_or(0) == 0) encoder_.MoveCursor(1, 0, out);
  return out + "\x1b[6n";
}

void DoorView::SizeChanged() {
  noticeRows_ = 0;
  encoder_.Forget();
}

// The notice in plain text from the top-left corner, short lines for
// narrow screens.
std::optional<std::string> DoorView::Notice(int rows, WindowSize size) {
  if (noticeShown_ && noticeRows_ == rows) return std::nullopt;
  const std::string times = charset_ == ansi::Charset::kUtf8 ? "\xC3\x97" : "x";
  const std::string wanted = "80" + times + std::to_string(rows);
  const std::string have = std::to_string(size.columns) + times + std::to_string(size.rows);
  std::string out;
  if (!resizedFrom_ && size.rows < rows) {
    resizedFrom_ = size;
    out += ansi::ResizeRequest(rows, std::max(size.columns, kColumns));
  }
  out += ansi::kClearHome;
  out += "THIS FORM NEEDS AN " + wanted + " SCREEN\r\n\r\n";
  out += "YOURS IS " + have + ". SWITCH YOUR TERMINAL\r\n";
  out += "TO " + wanted + " AND THE FORM COMES BACK,\r\n";
  // A board's caller leaves for the board's menu, not off the line.
  out += boardCaller_ ? "OR PRESS CTRL+X TO GO BACK TO THE BOARD.\r\n" : "OR PRESS CTRL+X TO HANG UP.\r\n";
  encoder_.Forget();
  unsent_.reset();
  unsentWhole_ = true;  // the frame that follows the notice is drawn whole
  noticeShown_ = true;
  noticeRows_ = rows;
  return out;
}

std::string DoorView::SizeGivenBack(std::optional<WindowSize> size) const {
  if (!resizedFrom_ || !size || *size == *resizedFrom_) return {};
  return ansi::ResizeRequest(resizedFrom_->rows, resizedFrom_->columns);
}

void DoorView::MarkTopRow() {
  for (int column = 1; column <= kColumns; ++column) unsent_.set(Screen::Index(1, column));
}

void DoorView::Warn(LimitKind kind, const Screen& frame) {
  warning_ = kind;
  unsent_ |= frame.changed;
  MarkTopRow();
}

void DoorView::TakeWarningDown() {
  warning_.reset();
  MarkTopRow();
}

}  // namespace talav::door
