// Reading a whole input file, and replacing an output file so that it is
// either the old file or the whole new one, never a part.
#pragma once

#include <string>

#include "console/result.hpp"

namespace talav::bsv {

// The file's bytes, or a Failure saying why it cannot be read.
Result<std::string> ReadWholeFile(const std::string& path);

// Writes `bytes` to a new file beside `path`, then renames it over `path`.
// On failure the new file is removed and the Failure says why; `path` is
// left as it was.
Result<void> ReplaceFile(const std::string& path, const std::string& bytes);

}  // namespace talav::bsv
