// The written notation of keys and bytes used by key scripts and traces:
// printable ASCII as itself, names such as <Enter> and <Up>, <xHH> for any
// other byte and <eHH> for any other extended key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/frontend.hpp"

namespace talav {

// The key text of a name between angle brackets ("Enter", "F11", "x1B",
// "e3B"), or nullopt for an unknown name.
std::optional<KeyText> KeyFromName(std::string_view name);

// A key as the trace writes it: its name where it has one, else the text
// notation of its bytes.
std::string KeyNotation(const KeyText& key);

// Bytes 20-7E as themselves except "<" (<lt>); every other byte <xHH>.
std::string TextNotation(std::string_view text);

}  // namespace talav
