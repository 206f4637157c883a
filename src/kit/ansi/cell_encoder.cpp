// The cell-diff encoder: what changed, the cheapest way there, and the
// look only when it changes. A frame comes a few cells at a time many
// times a second, so the far screen is kept small (two bytes a cell),
// each move is priced from lengths alone and made once, each glyph's
// bytes are looked up, and a drawn cell's bytes are made in place and
// appended to the frame at once.
#include "kit/ansi/cell_encoder.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>
#include <utility>

#include "console/cp437.hpp"

namespace talav::ansi {
namespace {

constexpr char kEscape = '\x1b';

// The look bits of a packed cell, as in a PC text attribute.
constexpr std::uint8_t kForegroundBits = 0x0F;
constexpr std::uint8_t kBackgroundBits = 0x70;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kLightGreyOnBlack = 0x07;  // the look of Look{}

// Room for a move: one is never longer than the CUP to the same cell
// (at most 24 bytes, with two ten-digit numbers), and a glyph is copied
// four bytes at a time.
constexpr std::size_t kMoveRoom = 32;

int DecimalDigits(int number) {
  if (number < 10) return 1;
  if (number < 100) return 2;
  if (number < 1000) return 3;
  return 3 + DecimalDigits(number / 1000);
}

// CSI with a count (left out when it is 1) and the final byte.
int CsiLength(int count) { return count == 1 ? 3 : 3 + DecimalDigits(count); }

Look Unpack(std::uint8_t look) {
  return Look{look & kForegroundBits, (look & kBackgroundBits) >> 4, (look & kBlinkBit) != 0};
}

std::optional<Look> Unpack(std::optional<std::uint8_t> look) {
  return look ? std::optional<Look>(Unpack(*look)) : std::nullopt;
}

}  // namespace

// Bytes made in place, in room the caller has made for them, and then
// appended to the frame at once.
class CellEncoder::Bytes {
 public:
  explicit Bytes(char* room) : start_(room), end_(room) {}

  void Add(char c) { *end_++ = c; }
  void AddNumber(int number);
  void AddCsi(int count, char final);
  void AddGlyph(const GlyphBytes& glyph) {
    std::memcpy(end_, glyph.bytes.data(), glyph.bytes.size());
    end_ += glyph.length;
  }
  void AddKept(const LookChange& kept) {
    std::memcpy(end_, kept.bytes.data(), kept.bytes.size());
    end_ += kept.length;
  }
  // The SGR sequence from one look to another; what it made.
  std::string_view AddLook(const SgrColours& colours, const std::optional<Look>& from, const Look& to) {
    char* const start = end_;
    end_ = colours.Write(from, to, end_);
    return std::string_view(start, static_cast<std::size_t>(end_ - start));
  }
  std::size_t Size() const { return static_cast<std::size_t>(end_ - start_); }
  void AppendTo(std::string& out) const { out.append(start_, static_cast<std::size_t>(end_ - start_)); }

 private:
  char* start_;
  char* end_;
};

// Most counts and places have one digit or two.
void CellEncoder::Bytes::AddNumber(int number) {
  if (number >= 100) {
    AddNumber(number / 100);
    Add(static_cast<char>('0' + number / 10 % 10));
  } else if (number >= 10) {
    Add(static_cast<char>('0' + number / 10));
  }
  Add(static_cast<char>('0' + number % 10));
}

// CSI with a count (left out when it is 1) and the final byte.
void CellEncoder::Bytes::AddCsi(int count, char final) {
  Add(kEscape);
  Add('[');
  if (count != 1) AddNumber(count);
  Add(final);
}

bool ShownCell::operator==(const ShownCell& other) const {
  if (Blank() || other.Blank()) return Blank() == other.Blank() && look.background == other.look.background;
  return glyph == other.glyph && look == other.look;
}

ShownCell Appearance(int mode, const Cell& cell) {
  const PackedCell packed = PackedAppearance(mode, cell);
  return ShownCell{packed.glyph, Unpack(packed.look)};
}

void AppendGlyph(std::uint8_t b, Charset charset, std::string& out) {
  if (charset == Charset::kUtf8) {
    cp437::AppendUtf8(out, cp437::ToUnicode(b));
  } else {
    out += static_cast<char>(cp437::PrintableStandIn(b));
  }
}

std::array<CellEncoder::GlyphBytes, 256> CellEncoder::GlyphTable(Charset charset) {
  std::array<GlyphBytes, 256> table{};
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    bytes.clear();
    AppendGlyph(static_cast<std::uint8_t>(b), charset, bytes);
    GlyphBytes& glyph = table[static_cast<std::size_t>(b)];
    bytes.copy(glyph.bytes.data(), glyph.bytes.size());
    glyph.length = static_cast<std::uint8_t>(bytes.size());
  }
  return table;
}

// Room for a drawn cell: its move, its SGR (or a kept one, copied whole)
// and its glyph.
CellEncoder::CellEncoder(EncoderSetup setup)
    : setup_(std::move(setup)),
      colours_(setup_.palette),
      glyphs_(GlyphTable(setup_.charset)),
      room_(kMoveRoom + std::max(colours_.MaxLength(), sizeof(LookChange::bytes)) + sizeof(GlyphBytes::bytes)) {}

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

inline int CellEncoder::AbsoluteLength(int row, int column) const {
  const int farRow = setup_.top + row + 1;
  const int farColumn = setup_.left + column + 1;
  int length = 3;
  if (farRow != 1 || farColumn != 1) length += DecimalDigits(farRow);
  if (farColumn != 1) length += 1 + DecimalDigits(farColumn);
  return length;
}

// The length of the cells from `fromColumn` up to `toColumn` written again
// as they are, if the current look shows every one of them right.
inline std::optional<int> CellEncoder::RewriteLength(int row, int fromColumn, int toColumn) const {
  if (!look_) return std::nullopt;
  const std::uint8_t background = *look_ & kBackgroundBits;
  int length = 0;
  for (int column = fromColumn; column < toColumn; ++column) {
    const PackedCell cell = far_[static_cast<std::size_t>(row * kColumns + column)];
    const bool right = cell.Blank() ? cell.look == background : cell.look == *look_;
    if (!right) return std::nullopt;
    length += glyphs_[cell.glyph].length;
  }
  return length;
}

// The cheapest way forward along a row: CUF, or the cells passed over
// written again.
inline CellEncoder::Step CellEncoder::Forward(int row, int fromColumn, int toColumn) const {
  if (toColumn == fromColumn) return Step{Way::kStay, 0};
  const int forward = CsiLength(toColumn - fromColumn);
  if (toColumn - fromColumn < forward) {
    if (const auto rewrite = RewriteLength(row, fromColumn, toColumn); rewrite && *rewrite < forward) {
      return Step{Way::kRewrite, *rewrite};
    }
  }
  return Step{Way::kForward, forward};
}

// From the far screen's first column, after a carriage return: along the
// grid's row when the grid starts there, else CUF past the margin.
inline CellEncoder::Step CellEncoder::FromLineStart(int row, int column) const {
  if (setup_.left == 0) return Forward(row, 0, column);
  return Step{Way::kForward, CsiLength(setup_.left + column)};
}

// Every way there is priced first (CUP; along the row, forward, back, or
// by a carriage return; CUU or CUD and along; line feeds and along), and
// only the cheapest is made; on a tie the earlier of them.
CellEncoder::Route CellEncoder::CheapestRoute(int row, int column) const {
  const Route absolute{Vertical::kAbsolute, false, Way::kStay, AbsoluteLength(row, column)};
  if (!cursor_) return absolute;
  const int from = cursor_->column;
  const int rows = row - cursor_->row;
  const Step start = rows > 0 || column < from ? FromLineStart(row, column) : Step{Way::kStay, 0};
  Route best{Vertical::kNone, false, Way::kStay, 0};
  if (column < from) {
    const int back = CsiLength(from - column);
    best = 1 + start.length < back ? Route{Vertical::kNone, true, start.way, 1 + start.length}
                                   : Route{Vertical::kNone, false, Way::kBack, back};
  } else {
    const Step forward = Forward(row, from, column);
    best = Route{Vertical::kNone, false, forward.way, forward.length};
  }
  if (rows != 0) {
    best.vertical = rows > 0 ? Vertical::kDown : Vertical::kUp;
    best.length += CsiLength(rows > 0 ? rows : -rows);
  }
  if (rows > 0 && 2 * rows + start.length < best.length) {
    best = Route{Vertical::kLines, false, start.way, 2 * rows + start.length};
  }
  return best.length < absolute.length ? best : absolute;
}

void CellEncoder::WriteStep(int row, int fromColumn, int toColumn, Way way, Bytes& bytes) const {
  switch (way) {
    case Way::kStay: break;
    case Way::kForward: bytes.AddCsi(toColumn - fromColumn, 'C'); break;
    case Way::kRewrite:
      for (int column = fromColumn; column < toColumn; ++column) {
        bytes.AddGlyph(glyphs_[far_[static_cast<std::size_t>(row * kColumns + column)].glyph]);
      }
      break;
    case Way::kBack: bytes.AddCsi(fromColumn - toColumn, 'D'); break;
  }
}

void CellEncoder::WriteRoute(int row, int column, Route route, Bytes& bytes) const {
  const int rows = route.vertical == Vertical::kAbsolute ? 0 : row - cursor_->row;
  switch (route.vertical) {
    case Vertical::kAbsolute: {
      const int farRow = setup_.top + row + 1;
      const int farColumn = setup_.left + column + 1;
      bytes.Add(kEscape);
      bytes.Add('[');
      if (farRow != 1 || farColumn != 1) bytes.AddNumber(farRow);
      if (farColumn != 1) {
        bytes.Add(';');
        bytes.AddNumber(farColumn);
      }
      bytes.Add('H');
      return;
    }
    case Vertical::kNone: break;
    case Vertical::kUp: bytes.AddCsi(-rows, 'A'); break;
    case Vertical::kDown: bytes.AddCsi(rows, 'B'); break;
    case Vertical::kLines:
      for (int i = 0; i < rows; ++i) {
        bytes.Add('\r');
        bytes.Add('\n');
      }
      break;
  }
  if (route.carriageReturn) bytes.Add('\r');
  // After a line feed or a carriage return the step starts from the far
  // screen's first column, left of the grid's by its margin.
  const bool fromLineStart = route.carriageReturn || route.vertical == Vertical::kLines;
  WriteStep(row, fromLineStart ? -setup_.left : cursor_->column, column, route.along, bytes);
}

// The cheapest route, made as it was priced.
void CellEncoder::WriteMove(int row, int column, Bytes& bytes) const {
  const Route route = CheapestRoute(row, column);
  [[maybe_unused]] const std::size_t before = bytes.Size();
  WriteRoute(row, column, route, bytes);
  assert(bytes.Size() - before == static_cast<std::size_t>(route.length));
}

void CellEncoder::AppendMove(int row, int column, std::string& out) const {
  std::array<char, kMoveRoom> room;
  Bytes bytes(room.data());
  WriteMove(row, column, bytes);
  bytes.AppendTo(out);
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

void CellEncoder::WriteLook(std::uint8_t look, Bytes& bytes) {
  if (look_ == look) return;
  const std::uint16_t from = look_ ? *look_ : kNoLook;
  LookChange& kept = lookChanges_[look & kForegroundBits];
  if (kept.from == from && kept.to == look) {
    bytes.AddKept(kept);
  } else {
    const std::string_view made = bytes.AddLook(colours_, Unpack(look_), Unpack(look));
    if (made.size() <= kept.bytes.size()) {
      kept = LookChange{from, look, static_cast<std::uint8_t>(made.size()), {}};
      made.copy(kept.bytes.data(), made.size());
    }
  }
  look_ = look;
}

void CellEncoder::Draw(int index, PackedCell cell, std::string& out) {
  const int row = index / kColumns;
  const int column = index % kColumns;
  Bytes bytes(room_.data());
  if (!cursor_ || cursor_->row != row || cursor_->column != column) {
    WriteMove(row, column, bytes);
  }
  // A blank needs only its background; the rest stays as it is.
  WriteLook(cell.Blank() ? static_cast<std::uint8_t>((look_.value_or(kLightGreyOnBlack) & ~kBackgroundBits) | cell.look)
                         : cell.look,
            bytes);
  bytes.AddGlyph(glyphs_[cell.glyph]);
  bytes.AppendTo(out);
  far_[static_cast<std::size_t>(index)] = cell;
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
    const auto black = static_cast<std::uint8_t>(look_.value_or(kLightGreyOnBlack) & ~kBackgroundBits);
    colours_.Change(Unpack(look_), Unpack(black), out);
    look_ = black;
    out += setup_.eraseScreen;
    cursor_.reset();
    far_.fill(PackedCell{' ', 0});
  }
  for (int index = 0; index < cells; ++index) {
    const PackedCell cell = PackedAppearance(frame.screen.mode, frame.At(index));
    if (!erase || far_[static_cast<std::size_t>(index)] != cell) Draw(index, cell, out);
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
    const PackedCell cell = PackedAppearance(mode, frame.At(index));
    if (far_[static_cast<std::size_t>(index)] != cell) Draw(index, cell, out);
  });
}

}  // namespace talav::ansi
