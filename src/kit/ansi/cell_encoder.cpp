// The cell-diff encoder: what changed, the cheapest way there, and the
// look only when it changes.
#include "kit/ansi/cell_encoder.hpp"

#include <utility>

#include "console/cp437.hpp"

namespace talav::ansi {
namespace {

constexpr char kEscape = '\x1b';

int DecimalDigits(int number) {
  int digits = 1;
  for (; number >= 10; number /= 10) ++digits;
  return digits;
}

void AppendNumber(int number, std::string& out) {
  char digits[12];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (length > 0) out += digits[--length];
}

// CSI with a count (left out when it is 1) and the final byte.
int CsiLength(int count) { return count == 1 ? 3 : 3 + DecimalDigits(count); }

void AppendCsi(int count, char final, std::string& out) {
  out += kEscape;
  out += '[';
  if (count != 1) AppendNumber(count, out);
  out += final;
}

int Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

int GlyphLength(std::uint8_t b, Charset charset) {
  return charset == Charset::kUtf8 ? Utf8Length(cp437::ToUnicode(b)) : 1;
}

}  // namespace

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

void AppendGlyph(std::uint8_t b, Charset charset, std::string& out) {
  if (charset == Charset::kUtf8) {
    cp437::AppendUtf8(out, cp437::ToUnicode(b));
  } else {
    out += static_cast<char>(cp437::PrintableStandIn(b));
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

int CellEncoder::AbsoluteLength(int row, int column) const {
  const int farRow = setup_.top + row + 1;
  const int farColumn = setup_.left + column + 1;
  int length = 3;
  if (farRow != 1 || farColumn != 1) length += DecimalDigits(farRow);
  if (farColumn != 1) length += 1 + DecimalDigits(farColumn);
  return length;
}

void CellEncoder::AppendAbsolute(int row, int column, std::string& out) const {
  const int farRow = setup_.top + row + 1;
  const int farColumn = setup_.left + column + 1;
  out += kEscape;
  out += '[';
  if (farRow != 1 || farColumn != 1) AppendNumber(farRow, out);
  if (farColumn != 1) {
    out += ';';
    AppendNumber(farColumn, out);
  }
  out += 'H';
}

// The length of the cells from `fromColumn` up to `toColumn` written again
// as they are, if the current look shows every one of them right.
std::optional<int> CellEncoder::RewriteLength(int row, int fromColumn, int toColumn) const {
  if (!look_) return std::nullopt;
  int length = 0;
  for (int column = fromColumn; column < toColumn; ++column) {
    const ShownCell& cell = far_[Screen::Index(row + 1, column + 1)];
    const bool right = cell.Blank() ? look_->background == cell.look.background : *look_ == cell.look;
    if (!right) return std::nullopt;
    length += GlyphLength(cell.glyph, setup_.charset);
  }
  return length;
}

// The cheapest way along a row: forward (CUF, or the cells passed over
// written again), back (CUB, or a carriage return and forward again).
CellEncoder::Step CellEncoder::Horizontal(int row, int fromColumn, int toColumn) const {
  if (toColumn == fromColumn) return {Way::kStay, 0};
  if (toColumn > fromColumn) {
    Step best{Way::kForward, CsiLength(toColumn - fromColumn)};
    if (toColumn - fromColumn < best.length) {
      if (const auto rewrite = RewriteLength(row, fromColumn, toColumn); rewrite && *rewrite < best.length) {
        best = {Way::kRewrite, *rewrite};
      }
    }
    return best;
  }
  const Step back{Way::kBack, CsiLength(fromColumn - toColumn)};
  const int viaReturn = 1 + FromLineStartLength(row, toColumn);
  return viaReturn < back.length ? Step{Way::kReturn, viaReturn} : back;
}

void CellEncoder::AppendHorizontal(int row, int fromColumn, int toColumn, Step step, std::string& out) const {
  switch (step.way) {
    case Way::kStay: break;
    case Way::kForward: AppendCsi(toColumn - fromColumn, 'C', out); break;
    case Way::kRewrite:
      for (int column = fromColumn; column < toColumn; ++column) {
        AppendGlyph(far_[Screen::Index(row + 1, column + 1)].glyph, setup_.charset, out);
      }
      break;
    case Way::kBack: AppendCsi(fromColumn - toColumn, 'D', out); break;
    case Way::kReturn:
      out += '\r';
      AppendFromLineStart(row, toColumn, out);
      break;
  }
}

// From the far screen's first column, after a carriage return.
int CellEncoder::FromLineStartLength(int row, int column) const {
  if (setup_.left == 0) return Horizontal(row, 0, column).length;
  return CsiLength(setup_.left + column);
}

void CellEncoder::AppendFromLineStart(int row, int column, std::string& out) const {
  if (setup_.left == 0) {
    AppendHorizontal(row, 0, column, Horizontal(row, 0, column), out);
  } else {
    AppendCsi(setup_.left + column, 'C', out);
  }
}

// Every way there is priced first (CUP; along the row; CUU or CUD and
// along; line feeds and along), and only the cheapest is made; on a tie
// the earlier of them.
void CellEncoder::AppendMove(int row, int column, std::string& out) const {
  if (!cursor_) {
    AppendAbsolute(row, column, out);
    return;
  }
  const int rows = row - cursor_->row;
  const Step along = Horizontal(row, cursor_->column, column);
  enum class Vertical { kNone, kCsi, kLines } vertical = rows == 0 ? Vertical::kNone : Vertical::kCsi;
  int relative = along.length + (rows == 0 ? 0 : CsiLength(rows > 0 ? rows : -rows));
  if (rows > 0 && 2 * rows < relative) {
    if (const int viaLines = 2 * rows + FromLineStartLength(row, column); viaLines < relative) {
      vertical = Vertical::kLines;
      relative = viaLines;
    }
  }
  if (relative >= AbsoluteLength(row, column)) {
    AppendAbsolute(row, column, out);
    return;
  }
  switch (vertical) {
    case Vertical::kNone: AppendHorizontal(row, cursor_->column, column, along, out); break;
    case Vertical::kCsi:
      AppendCsi(rows > 0 ? rows : -rows, rows > 0 ? 'B' : 'A', out);
      AppendHorizontal(row, cursor_->column, column, along, out);
      break;
    case Vertical::kLines:
      for (int i = 0; i < rows; ++i) out += "\r\n";
      AppendFromLineStart(row, column, out);
      break;
  }
}

std::string CellEncoder::Move(int row, int column) const {
  std::string out;
  AppendMove(row, column, out);
  return out;
}

void CellEncoder::MoveCursor(int row, int column, std::string& out) {
  if (cursor_ && cursor_->row == row && cursor_->column == column) return;
  AppendMove(row, column, out);
  cursor_ = Position{row, column};
}

void CellEncoder::Draw(int index, const ShownCell& cell, std::string& out) {
  const int row = index / kColumns;
  const int column = index % kColumns;
  if (!cursor_ || cursor_->row != row || cursor_->column != column) AppendMove(row, column, out);
  Look look = cell.look;
  if (cell.Blank()) {
    // A blank needs only its background; the rest stays as it is.
    look = look_.value_or(Look{});
    look.background = cell.look.background;
  }
  colours_.Change(look_, look, out);
  look_ = look;
  AppendGlyph(cell.glyph, setup_.charset, out);
  far_[index] = cell;
  far_[index].look = cell.Blank() ? look : cell.look;
  // In the last column the cursor stays or waits to wrap, by terminal.
  if (column + 1 < kColumns) {
    cursor_ = Position{row, column + 1};
  } else {
    cursor_.reset();
  }
}

void CellEncoder::Whole(const FrameCells& frame, std::string& out) {
  rows_ = frame.screen.rows;
  const int cells = rows_ * kColumns;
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
    const ShownCell cell = Appearance(frame.screen.mode, frame.At(index));
    if (!erase || !(far_[index] == cell)) Draw(index, cell, out);
  }
}

// Only the marked cells are visited, and of them only those the far
// screen does not already show are drawn.
void CellEncoder::Encode(const FrameCells& frame, std::string& out) {
  if (rows_ == 0 || frame.whole || frame.screen.rows != rows_) {
    Whole(frame, out);
    return;
  }
  const int mode = frame.screen.mode;
  ForEachMarked(frame.marked, rows_ * kColumns, [&](int index) {
    const ShownCell cell = Appearance(mode, frame.At(index));
    if (!(far_[index] == cell)) Draw(index, cell, out);
  });
}

}  // namespace talav::ansi
