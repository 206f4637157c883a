// A small ANSI terminal for the tests, written apart from the encoder: it
// understands what an ANSI terminal with line wrap off does with the bytes
// (CUP, CUU/CUD/CUF/CUB, CR, LF, ED, EL, SGR with 16, 256 and direct
// colours, the cursor saved and restored, the private modes set or reset,
// and the cursor position requests, whose answers it keeps to be sent)
// and turns the SGR colours back into PC colours through the palette the
// encoder was given. Colours it cannot name, and any sequence it does not
// know, make it fail.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/ansi/cell_encoder.hpp"

namespace talav::ansi::testing {

struct FarCell {
  std::uint8_t glyph = '#';  // '#' where nothing was ever drawn
  int foreground = -1;       // -1: not set since the last reset
  int background = -1;
  bool blink = false;
};

class AnsiInterpreter {
 public:
  AnsiInterpreter(int rows, int columns, Charset charset, const SgrPalette& palette);

  // Feeds bytes; returns "" or what went wrong.
  std::string Feed(std::string_view bytes);

  const FarCell& At(int row, int column) const { return cells_[row * columns_ + column]; }
  Charset charset() const { return charset_; }
  // Puts a stranger's glyph on every cell, as a terminal used by others.
  void Scramble();
  // The cursor's places (row and column from 1) at each CSI 6n since the
  // last call: the answers a terminal owes.
  std::vector<std::pair<int, int>> TakeReports() { return std::exchange(reports_, {}); }
  // The sizes (rows, columns) asked for by CSI 8;rows;columns t since the last call.
  std::vector<std::pair<int, int>> TakeResizes() { return std::exchange(resizes_, {}); }

 private:
  std::string Sequence(std::string_view parameters, char final);
  std::string Sgr(std::string_view parameters);
  void Put(std::uint8_t glyph);

  int rows_, columns_;
  Charset charset_;
  bool brightIsBold_;
  std::map<std::string, int> foregrounds_, backgrounds_;
  std::vector<FarCell> cells_;
  int row_ = 0, column_ = 0;
  int foreground_ = -1, background_ = -1;  // the colour parameter's PC colour
  bool bold_ = false, blink_ = false;
  std::string pending_;  // an unfinished UTF-8 character
  std::pair<int, int> saved_{0, 0};
  std::vector<std::pair<int, int>> reports_;
  std::vector<std::pair<int, int>> resizes_;
};

// Where the far screen (the frame's row 1, column 1 at `top`, `left`, from
// 0) differs from what the frame's cells look like, or "". A CP437 far side
// shows each control byte's look-alike.
std::string Difference(const AnsiInterpreter& far, const Screen& frame, int top = 0, int left = 0);

}  // namespace talav::ansi::testing
