// The key texts that the program compares against, taken from the PC
// keyboard's one table (console/pc_keys.hpp): the arrows by their whole
// two-byte text, the rest by the code of their first byte.
#pragma once

#include <string>

#include "console/console.hpp"
#include "console/pc_keys.hpp"

namespace talav::keys {

inline const KeyText kArrowUp = pc::ExtendedKey(pc::Key::kUp);
inline const KeyText kArrowDown = pc::ExtendedKey(pc::Key::kDown);

using pc::kBackspace;
using pc::kEnter;
using pc::kEsc;

// The code of a key text's first character; 0 for every extended key.
inline int FirstCode(const KeyText& key) { return key.empty() ? 0 : static_cast<unsigned char>(key[0]); }

// Polls without pause until a key arrives.
inline KeyText WaitForKey(Console& console) {
  KeyText key;
  while (key.empty()) key = console.PollKey();
  return key;
}

}  // namespace talav::keys
