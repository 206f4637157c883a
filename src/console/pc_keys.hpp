// The PC keyboard's key texts for keys that are not characters: byte 0 and
// the key's scan code. Every front end turns its platform's keys into these
// through this one table, so the terminal and the window agree.
#pragma once

#include <optional>

#include "console/frontend.hpp"

namespace talav::pc {

enum class Key {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;

KeyText Extended(int scanCode);
KeyText ExtendedKey(Key key);
// F1-F12 by number (1..12).
std::optional<KeyText> FunctionKey(int number);
// Alt with a letter (either case) or a digit; nullopt for other characters.
std::optional<KeyText> AltKey(char letterOrDigit);
// Ctrl with a letter (either case): codes 1-26.
std::optional<KeyText> CtrlKey(char letter);

// A key of the table above held with Shift, Ctrl or Alt. Shift with a
// cursor-block key gives the plain key, as on the PC.
enum class Modifier { kShift, kCtrl, kAlt };
KeyText ModifiedKey(Key key, Modifier modifier);

}  // namespace talav::pc
