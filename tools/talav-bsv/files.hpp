// Reading a whole input file, and replacing an output file so that it is
// either the old file or the whole new one, never a part.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace talav::bsv {

// The file's bytes, or a message saying why it cannot be read.
struct ReadError {
  std::string message;
};
std::variant<std::string, ReadError> ReadWholeFile(const std::string& path);

// Writes `bytes` to a new file beside `path`, then renames it over `path`.
// On failure the new file is removed and the message says why; `path` is
// left as it was.
std::optional<std::string> ReplaceFile(const std::string& path, const std::string& bytes);

}  // namespace talav::bsv
