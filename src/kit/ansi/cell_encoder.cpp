// The cell-diff encoder: what changed, the cheapest way there, and the
// look only when it changes.
#include "kit/ansi/cell_encoder.hpp"

#include <utility>

#include "console/cp437.hpp"

namespace talav::ansi {
namespace {

constexpr char kEscape = '\x1b';

std::string Csi(int count, char final) {
  std::string out{kEscape, '['};
  if (count != 1) out += std::to_string(count);
  out += final;
  return out;
}

const std::string& Shorter(const std::string& a, const std::string& b) { return b.size() < a.size() ? b : a; }

}  // namespace

const ControlBytes& TerminalControls() {
  static const ControlBytes controls = [] {
    ControlBytes bytes;
    for (int b : {0x05, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x18, 0x1A, 0x1B, 0x7F}) bytes.set(b);
    return bytes;
  }();
  return controls;
}

bool ShownCell::operator==(const ShownCell& other) const {
  if (Blank() || other.Blank()) return Blank() == other.Blank() && look.background == other.look.background;
  return glyph == other.glyph && look == other.look;
}

ShownCell Appearance(int mode, const Cell& cell) {
  ShownCell shown;
  const bool graphics = mode == kGraphicsMode;
  shown.look.foreground = cell.attribute & 15;
  shown.look.background = graphics ? 0 : (cell.attribute >> 4) & 7;
  shown.look.blink = !graphics && (cell.attribute & 0x80) != 0;
  const bool blank = cell.character == 0x00 || cell.character == 0xFF || cell.character == ' ' ||
                     shown.look.foreground == shown.look.background;
  if (blank) {
    shown.look.foreground = 0;
    shown.look.blink = false;
  } else {
    shown.glyph = cell.character;
  }
  return shown;
}

void AppendGlyph(std::uint8_t b, Charset charset, std::string& out, const ControlBytes& controls) {
  if (charset == Charset::kUtf8) {
    cp437::AppendUtf8(out, cp437::ToUnicode(b));
  } else {
    out += static_cast<char>(controls.test(b) ? '?' : b);
  }
}

CellEncoder::CellEncoder(EncoderSetup setup) : setup_(std::move(setup)), colours_(setup_.palette) {}

void CellEncoder::Forget() {
  rows_ = 0;
  cursor_.reset();
  look_.reset();
}

void CellEncoder::Place(int top, int left) {
  setup_.top = top;
  setup_.left = left;
  Forget();
}

std::string CellEncoder::Absolute(int row, int column) const {
  const int farRow = setup_.top + row + 1;
  const int farColumn = setup_.left + column + 1;
  std::string out{kEscape, '['};
  if (farRow != 1 || farColumn != 1) out += std::to_string(farRow);
  if (farColumn != 1) out += ";" + std::to_string(farColumn);
  out += 'H';
  return out;
}

// The cells from `fromColumn` up to `toColumn` written again as they are,
// if the current look shows every one of them right.
std::optional<std::string> CellEncoder::Rewrite(int row, int fromColumn, int toColumn) const {
  if (!look_) return std::nullopt;
  std::string out;
  for (int column = fromColumn; column < toColumn; ++column) {
    const ShownCell& cell = far_[Screen::Index(row + 1, column + 1)];
    const bool right = cell.Blank() ? look_->background == cell.look.background : *look_ == cell.look;
    if (!right) return std::nullopt;
    AppendGlyph(cell.glyph, setup_.charset, out, setup_.controls);
  }
  return out;
}

std::string CellEncoder::Horizontal(int row, int fromColumn, int toColumn) const {
  if (toColumn == fromColumn) return {};
  if (toColumn > fromColumn) {
    std::string best = Csi(toColumn - fromColumn, 'C');
    if (toColumn - fromColumn < static_cast<int>(best.size())) {
      if (auto rewritten = Rewrite(row, fromColumn, toColumn); rewritten && rewritten->size() < best.size()) {
        best = std::move(*rewritten);
      }
    }
    return best;
  }
  return Shorter(Csi(fromColumn - toColumn, 'D'), "\r" + FromLineStart(row, toColumn));
}

// From the far screen's first column, after a carriage return.
std::string CellEncoder::FromLineStart(int row, int column) const {
  if (setup_.left == 0) return Horizontal(row, 0, column);
  return Csi(setup_.left + column, 'C');
}

std::string CellEncoder::Move(int row, int column) const {
  std::string best = Absolute(row, column);
  if (!cursor_) return best;
  const int rows = row - cursor_->row;
  std::string relative;
  if (rows == 0) {
    relative = Horizontal(row, cursor_->column, column);
  } else {
    relative = Csi(rows > 0 ? rows : -rows, rows > 0 ? 'B' : 'A') + Horizontal(row, cursor_->column, column);
    if (rows > 0) {
      std::string lines;
      for (int i = 0; i < rows; ++i) lines += "\r\n";
      if (lines.size() < relative.size()) relative = Shorter(relative, lines + FromLineStart(row, column));
    }
  }
  return Shorter(best, relative);
}

void CellEncoder::MoveCursor(int row, int column, std::string& out) {
  if (cursor_ && cursor_->row == row && cursor_->column == column) return;
  out += Move(row, column);
  cursor_ = Position{row, column};
}

void CellEncoder::Draw(int index, const ShownCell& cell, std::string& out) {
  const int row = index / kColumns;
  const int column = index % kColumns;
  if (!cursor_ || cursor_->row != row || cursor_->column != column) out += Move(row, column);
  Look look = cell.look;
  if (cell.Blank()) {
    // A blank needs only its background; the rest stays as it is.
    look = look_.value_or(Look{});
    look.background = cell.look.background;
  }
  colours_.Change(look_, look, out);
  look_ = look;
  AppendGlyph(cell.glyph, setup_.charset, out, setup_.controls);
  far_[index] = cell;
  far_[index].look = cell.Blank() ? look : cell.look;
  // In the last column the cursor stays or waits to wrap, by terminal.
  if (column + 1 < kColumns) {
    cursor_ = Position{row, column + 1};
  } else {
    cursor_.reset();
  }
}

void CellEncoder::Whole(const Screen& frame, std::string& out) {
  rows_ = frame.rows;
  const int cells = frame.rows * kColumns;
  const bool erase = !setup_.eraseScreen.empty();
  if (erase) {
    Look black = look_.value_or(Look{});
    black.background = 0;
    colours_.Change(look_, black, out);
    look_ = black;
    out += setup_.eraseScreen;
    cursor_.reset();
    far_.fill(ShownCell{' ', black});
  }
  for (int index = 0; index < cells; ++index) {
    const ShownCell cell = Appearance(frame.mode, frame.cells[index]);
    if (!erase || !(far_[index] == cell)) Draw(index, cell, out);
  }
}

void CellEncoder::Encode(const Screen& frame, std::string& out) {
  if (rows_ == 0 || frame.modeChanged || frame.rows != rows_) {
    Whole(frame, out);
    return;
  }
  const int cells = rows_ * kColumns;
  for (int index = 0; index < cells; ++index) {
    if (!frame.changed.test(index)) continue;
    const ShownCell cell = Appearance(frame.mode, frame.cells[index]);
    if (!(far_[index] == cell)) Draw(index, cell, out);
  }
}

}  // namespace talav::ansi
