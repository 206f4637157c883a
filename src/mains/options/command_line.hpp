// A small parser for the programs' command lines: each program lists its
// options in a table, and the options that say where applications are
// saved are listed once for every program that saves.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "application/save_settings.hpp"
#include "console/result.hpp"

namespace talav {

struct Option {
  std::string_view name;       // "--spool"
  std::string_view valueName;  // "DIR" for an option that takes a value; empty for a flag
  // Takes the value (empty for a flag), or fails saying what is wrong with it.
  std::function<Result<void>(std::string_view value)> apply;
};

// Applies `args` in order: a flag alone, an option with a value as
// "--name VALUE" or "--name=VALUE". A word that is no option ("-" counts as
// a word) goes to `operand`, which fails saying what is wrong with it (for
// example, that no word may come). "--" ends the options: every word after
// it goes to `operand`, even one that begins with "-". Fails with the first
// thing wrong.
Result<void> ApplyOptions(std::span<const std::string_view> args, std::span<const Option> options,
                          const std::function<Result<void>(std::string_view)>& operand);

// --spool DIR and --node NAME, filling `save`.
std::vector<Option> SaveOptions(SaveSettings& save);

// Whether `save` works, asked before anything is shown; if not, the
// spool's Failure (see CheckSpool).
Result<void> CheckSaveSettings(const SaveSettings& save);

// The help lines of the options that SaveOptions gives.
extern const std::string_view kSaveOptionsHelp;

}  // namespace talav
