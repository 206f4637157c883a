// Scan codes of the PC keyboard for the extended keys and Alt combinations.
#include "console/pc_keys.hpp"

#include <array>

namespace talav::pc {
namespace {

constexpr std::array<int, 22> kScanCodes = {
    72, 80, 75, 77, 71, 79, 73, 81, 82, 83,            // arrows, Home, End, PgUp, PgDn, Ins, Del
    59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134,  // F1-F12
};

// Alt+A..Z by letter, from the keyboard's rows QWERTYUIOP, ASDFGHJKL, ZXCVBNM.
constexpr std::array<int, 26> kAltLetters = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N-Z
};

// The same 22 keys with Shift, Ctrl and Alt held.
constexpr std::array<int, 22> kShiftScanCodes = {
    72, 80, 75, 77, 71, 79, 73, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136,
};
constexpr std::array<int, 22> kCtrlScanCodes = {
    141, 145, 115, 116, 119, 117, 132, 118, 146, 147, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138,
};
constexpr std::array<int, 22> kAltScanCodes = {
    152, 160, 155, 157, 151, 159, 153, 161, 162, 163, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140,
};

}  // namespace

KeyText Extended(int scanCode) { return KeyText{'\0', static_cast<char>(scanCode)}; }

KeyText ExtendedKey(Key key) { return Extended(kScanCodes.at(static_cast<std::size_t>(key))); }

KeyText ModifiedKey(Key key, Modifier modifier) {
  const auto index = static_cast<std::size_t>(key);
  switch (modifier) {
    case Modifier::kShift: return Extended(kShiftScanCodes.at(index));
    case Modifier::kCtrl: return Extended(kCtrlScanCodes.at(index));
    case Modifier::kAlt: return Extended(kAltScanCodes.at(index));
  }
  return ExtendedKey(key);
}

std::optional<KeyText> FunctionKey(int number) {
  if (number < 1 || number > 12) return std::nullopt;
  return ExtendedKey(static_cast<Key>(static_cast<int>(Key::kF1) + number - 1));
}

std::optional<KeyText> AltKey(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return Extended(kAltLetters[static_cast<std::size_t>(c - 'A')]);
  if (c >= '1' && c <= '9') return Extended(120 + (c - '1'));  // Alt+1 is 120 ... Alt+9 128
  if (c == '0') return Extended(129);
  return std::nullopt;
}

std::optional<KeyText> CtrlKey(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return std::nullopt;
  return KeyText(1, static_cast<char>(c - 'A' + 1));
}

}  // namespace talav::pc
