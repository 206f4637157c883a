// The key texts that the program compares against: the arrows by their
// whole two-byte text, the rest by the code of their first byte.
#pragma once

#include <string>

#include "console/console.hpp"

namespace talav::keys {

inline const KeyText kArrowUp{'\0', 'H'};
inline const KeyText kArrowDown{'\0', 'P'};

inline constexpr int kBackspace = 8;
inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;

// The code of a key text's first character; 0 for every extended key.
inline int FirstCode(const KeyText& key) {
  return key.empty() ? 0 : static_cast<unsigned char>(key[0]);
}

// Polls without pause until a key arrives.
inline KeyText WaitForKey(Console& console) {
  KeyText key;
  while (key.empty()) key = console.PollKey();
  return key;
}

}  // namespace talav::keys
