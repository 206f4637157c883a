// Key scripts: the keys of a run written as text. Each character is its key
// (UTF-8, turned into its CP437 byte); CR and LF are skipped; names in angle
// brackets stand for the other keys (<Enter>, <Up>, <F1>, <x1B>, <e3B>).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/frontend.hpp"
#include "console/result.hpp"

namespace talav {

// Where a script goes wrong, and how.
struct ScriptError {
  int line;    // 1-based
  int column;  // 1-based, in characters
  std::string message;
};

Result<std::vector<KeyText>, ScriptError> ParseKeyScript(std::string_view script);

// Reads and parses the script file `name`, or standard input for "-".
// A Failure says why not: "cannot read the key script NAME", or
// "NAME:LINE:COLUMN: what is wrong there".
Result<std::vector<KeyText>> LoadKeyScript(const std::string& name);

}  // namespace talav
