// The escape sequences a BBS caller's terminal gets around the frames the
// cell encoder writes: the screen taken over and given back, a clear from
// the top-left corner, and the probe that asks the terminal for its size
// and for the way it reads bytes above 127, in one round trip.
#pragma once

#include <string>
#include <string_view>

namespace talav::ansi {

// Line wrap off, so the bottom-right cell can be written; the cursor
// hidden while the door draws; the screen cleared.
inline constexpr std::string_view kTakeOver = "\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";
// Colours reset, wrap and cursor back, the screen cleared.
inline constexpr std::string_view kGiveBack = "\x1b[0m\x1b[2J\x1b[H\x1b[?7h\x1b[?25h";
// Colours reset and the screen cleared, the cursor at the top-left corner.
inline constexpr std::string_view kClearHome = "\x1b[0m\x1b[2J\x1b[H";

// The encoding probe's known cell: row 2, column 1. Row 1 is left out: a
// report from row 1 reads as xterm's F3 with a modifier.
inline constexpr int kProbeRow = 2;
// The probe's character: U+00E9 in UTF-8 (C3 A9), one glyph to a UTF-8
// terminal, two (├⌐) to a CP437 one. After it the cursor is at column 2
// or column 3.
inline constexpr int kProbeColumnUtf8 = 2;
inline constexpr int kProbeColumnCp437 = 3;
// Save the cursor; write the character at the known cell and ask where
// the cursor went; erase that row again; move as far down and right as
// the screen allows and ask where that is; come back. A terminal answers
// both reports in order, so the first tells the encoding and the second
// the size.
inline constexpr std::string_view kSizeAndEncodingProbe =
    "\x1b[s\x1b[2;1H\xC3\xA9\x1b[6n\x1b[2;1H\x1b[2K\x1b[255B\x1b[255C\x1b[6n\x1b[u";
// The size alone, asked again: as far down and right as the screen
// allows, where is that; then back.
inline constexpr std::string_view kSizeProbe = "\x1b[s\x1b[255B\x1b[255C\x1b[6n\x1b[u";

// Asks the terminal to make its text area `rows` by `columns` (xterm's
// window operation 8, which PuTTY also takes). CTerm (SyncTERM) has no
// way for the line to change its mode; it reads a CSI t of three
// parameters as nothing, as terminals that do not allow it do.
inline std::string ResizeRequest(int rows, int columns) {
  return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

}  // namespace talav::ansi
