// Key scripts: the keys of a run written as text. Each character is its key
// (UTF-8, turned into its CP437 byte); CR and LF are skipped; names in angle
// brackets stand for the other keys (<Enter>, <Up>, <F1>, <x1B>, <e3B>).
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/frontend.hpp"

namespace talav {

struct ScriptError {
  int line;    // 1-based
  int column;  // 1-based, in characters
  std::string message;
};

using ScriptResult = std::variant<std::vector<KeyText>, ScriptError>;

ScriptResult ParseKeyScript(std::string_view script);

// Reads and parses the script file `name`, or standard input for "-".
// On failure, `error` says why: "cannot read the key script NAME", or
// "NAME:LINE:COLUMN: what is wrong there".
bool LoadKeyScript(const std::string& name, std::vector<KeyText>& keys, std::string& error);

}  // namespace talav
