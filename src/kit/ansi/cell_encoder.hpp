// From the console's cells to the bytes of an ANSI terminal. The encoder
// keeps what it believes the far screen holds (each cell's glyph and look,
// the cursor's place, the current SGR) and sends for each frame only the
// cells that differ from it, joined by the cheapest cursor moves, with an
// SGR sequence only where the look changes. Shared by every front end that
// talks ANSI: the terminal and a BBS caller's line.
//
// The far side must have line wrap off (CSI ?7l), so that the bottom-right
// cell can be written without scrolling; the cursor is taken as unknown
// after a write into the grid's last column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.hpp"
#include "kit/ansi/sgr_colours.hpp"

namespace talav::ansi {

enum class Charset {
  kCp437,  // the bytes themselves, for a caller's CP437 terminal
  kUtf8,   // each byte's glyph through the CP437 table, as UTF-8
};

// A cell as the far side shows it: a blank shows only its background.
struct ShownCell {
  std::uint8_t glyph = ' ';  // the CP437 byte drawn; ' ' for every blank
  Look look;                 // for a blank, only the background counts
  bool operator==(const ShownCell& other) const;
  bool Blank() const { return glyph == ' '; }
};

// How a console cell appears: bytes 00 and FF are blanks; so is a glyph in
// its own background colour, and, in the graphics mode, a cell of colour 0.
ShownCell Appearance(int mode, const Cell& cell);

// A shown cell in two bytes, as the encoder keeps the far screen: the
// CP437 glyph and the look as a PC text attribute (foreground in bits
// 0-3, background in bits 4-6, blink in bit 7). A blank is ' ' in its
// background alone, so two cells look the same exactly when their bytes
// are the same.
struct PackedCell {
  std::uint8_t glyph = ' ';
  std::uint8_t look = 0;
  bool operator==(const PackedCell&) const = default;
  bool Blank() const { return glyph == ' '; }
};

// Appearance, packed: a text mode attribute is a packed look already; in
// the graphics mode a cell has only its foreground.
inline PackedCell PackedAppearance(int mode, const Cell& cell) {
  const auto look = static_cast<std::uint8_t>(mode == kGraphicsMode ? cell.attribute & 0x0F : cell.attribute);
  const bool blank =
      cell.character == 0x00 || cell.character == 0xFF || cell.character == ' ' || (look & 0x0F) == ((look >> 4) & 7);
  if (blank) return PackedCell{' ', static_cast<std::uint8_t>(look & 0x70)};
  return PackedCell{cell.character, look};
}

// The bytes that draw the glyph of CP437 byte `b` in a charset. In CP437,
// a byte that a terminal may act on (00-1F, 7F) never goes out: its
// look-alike does (cp437::PrintableStandIn), so that no caller's terminal
// rings, moves or drops a cell where a glyph was meant.
void AppendGlyph(std::uint8_t b, Charset charset, std::string& out);

struct EncoderSetup {
  Charset charset = Charset::kUtf8;
  SgrPalette palette;
  // The far screen's row and column (from 0) of the grid's row 1, column 1.
  int top = 0;
  int left = 0;
  // Sent before a whole redraw, with the background set to black: it must
  // leave the whole far screen blank in that background (for instance
  // "\x1b[H\x1b[2J" on a terminal that erases in the current background).
  // Empty: a whole redraw writes every cell instead.
  std::string eraseScreen;
};

// A frame as the encoder reads it: the screen's cells, the ones to send,
// and, while one is on show, a row laid over the screen's top row (so
// that an overlay costs no copy of the screen).
struct FrameCells {
  const Screen& screen;
  const ScreenMarks& marked;
  bool whole = false;  // every cell, as after a change of mode
  const std::array<Cell, kColumns>* topRow = nullptr;

  const Cell& At(int index) const {
    return topRow != nullptr && index < kColumns ? (*topRow)[static_cast<std::size_t>(index)]
                                                 : screen.cells[static_cast<std::size_t>(index)];
  }
};

class CellEncoder {
 public:
  explicit CellEncoder(EncoderSetup setup);

  // Appends the bytes that bring the far screen from what it holds to the
  // frame: the cells marked in frame.changed, or every cell when
  // frame.modeChanged is set or the far screen is not known.
  void Encode(const Screen& frame, std::string& out) {
    Encode(FrameCells{frame, frame.changed, frame.modeChanged}, out);
  }
  // The same for the marked cells of a frame, or all when `whole` is set.
  void Encode(const FrameCells& frame, std::string& out);

  // The far screen's contents, cursor and SGR are no longer known (it was
  // cleared, resized or used by others): the next frame draws everything.
  void Forget();
  // The grid moves to another place; forgets the far screen.
  void Place(int top, int left);

  // The cheapest bytes that take the cursor from where it is to grid row
  // `row`, column `column` (both from 0), passing only over cells that the
  // far screen already holds right.
  std::string Move(int row, int column) const;
  // Appends those bytes, and the cursor is there from then on.
  void MoveCursor(int row, int column, std::string& out);
  // The cursor's grid row (from 0), when it is known.
  std::optional<int> CursorRow() const { return cursor_ ? std::optional<int>(cursor_->row) : std::nullopt; }

 private:
  struct Position {
    int row;     // grid row from 0
    int column;  // grid column from 0
  };
  // The bytes that draw one glyph in the encoder's charset.
  struct GlyphBytes {
    std::array<char, 4> bytes;
    std::uint8_t length;
  };
  // A way along a row: stay, CUF, the cells passed over written again,
  // or CUB; priced before any byte of it is made.
  enum class Way : std::uint8_t { kStay, kForward, kRewrite, kBack };
  struct Step {
    Way way;
    int length;  // in bytes
  };
  // A way to a cell: a CUP, or rows first (none, CUU, CUD, or line feeds)
  // and a step along the row, from the cursor's column or, after a line
  // feed or a carriage return, from the line's start.
  enum class Vertical : std::uint8_t { kAbsolute, kNone, kUp, kDown, kLines };
  struct Route {
    Vertical vertical;
    bool carriageReturn;
    Way along;
    int length;  // in bytes
  };
  // The SGR bytes of a recent change of look, kept by the foreground
  // changed to, so that a look that comes back costs a copy.
  struct LookChange {
    std::uint16_t from = kNoLook;  // the look changed from, or kNoLook
    std::uint8_t to = 0;
    std::uint8_t length = 0;
    std::array<char, 12> bytes{};
  };
  static constexpr std::uint16_t kNoLook = 0x100;
  class Bytes;

  static std::array<GlyphBytes, 256> GlyphTable(Charset charset);
  void Whole(const FrameCells& frame, std::string& out);
  void Draw(int index, PackedCell cell, std::string& out);
  void WriteLook(std::uint8_t look, Bytes& bytes);
  void WriteMove(int row, int column, Bytes& bytes) const;
  void AppendMove(int row, int column, std::string& out) const;
  Route CheapestRoute(int row, int column) const;
  int AbsoluteLength(int row, int column) const;
  Step Forward(int row, int fromColumn, int toColumn) const;
  Step FromLineStart(int row, int column) const;
  std::optional<int> RewriteLength(int row, int fromColumn, int toColumn) const;
  void WriteRoute(int row, int column, Route route, Bytes& bytes) const;
  void WriteStep(int row, int fromColumn, int toColumn, Way way, Bytes& bytes) const;

  EncoderSetup setup_;
  SgrColours colours_;
  std::array<GlyphBytes, 256> glyphs_;
  int rows_ = 0;  // the rows the far screen is known for; 0 when unknown
  std::array<PackedCell, kColumns * kMaxRows> far_{};
  std::optional<Position> cursor_;
  std::optional<std::uint8_t> look_;  // the current SGR, packed as a cell's look
  std::array<LookChange, 16> lookChanges_{};
  std::vector<char> room_;  // where a drawn cell's bytes are made
};

}  // namespace talav::ansi
