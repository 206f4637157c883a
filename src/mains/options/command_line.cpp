// Walking a command line through a table of options. A value is taken as
// given: the spool's directory is the one the starter names, and the node
// is reduced to letters and digits only where it becomes part of a name.
#include "mains/options/command_line.hpp"

#include <algorithm>

#include "application/spool_check.hpp"

namespace talav {
namespace {

// The pointer leads into the caller's table and lasts only as long as that table. If two entries
// share a name the first one wins.
const Option* Find(std::span<const Option> options, std::string_view name) {
  const auto found = std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.name == name; });
  return found == options.end() ? nullptr : &*found;
}

}  // namespace

// Options take effect as they are met, so when a later word fails, the earlier ones have already
// been applied and are not undone.
Result<void> ApplyOptions(std::span<const std::string_view> args, std::span<const Option> options,
                          const std::function<Result<void>(std::string_view)>& operand) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      // Every word after it is an operand, however it begins ("-rf").
      for (++i; i < args.size(); ++i) {
        if (Result<void> taken = operand(args[i]); !taken) return taken;
      }
      return {};
    }
    if (!arg.starts_with("--")) {
      // Single-dash words are refused here rather than handed on as operands; only a lone "-" goes
      // through.
      if (arg.starts_with("-") && arg != "-") return Failure{"unknown option " + std::string(arg)};
      if (Result<void> taken = operand(arg); !taken) return taken;
      continue;
    }
    const std::size_t equals = arg.find('=');
    // Without a "=" the position is npos and substr gives the whole word. Only the first "="
    // splits, so "--spool=a=b" gives the name --spool and the value a=b.
    const std::string_view name = arg.substr(0, equals);
    const Option* option = Find(options, name);
    if (option == nullptr) return Failure{"unknown option " + std::string(name)};
    std::string_view value;
    if (option->valueName.empty()) {
      // Even "--door=" with nothing after it is refused, since the "=" alone counts as giving a
      // value.
      if (equals != std::string_view::npos) return Failure{std::string(name) + " takes no value"};
    } else if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next word is consumed whatever it looks like: "--spool --node" makes "--node" the
      // directory. The increment keeps the loop from reading it again as an option.
      value = args[++i];
    } else {
      return Failure{std::string(name) + " needs " + std::string(option->valueName)};
    }
    if (Result<void> applied = option->apply(value); !applied) {
      return Failure{std::string(name) + ": " + applied.error().message};
    }
  }
  return {};
}

const std::string_view kSaveOptionsHelp =
    "  --spool DIR  also file every application in DIR under a name of its own\n"
    "               (UTC time, role, node, host, number); DIR is made if missing\n"
    "  --node NAME  the caller's line, named in the spool's file names; only its\n"
    "               letters and digits are used (default local; a door names\n"
    "               its drop file's node, or the way its caller came in)\n";

// Without a spool there is nothing to check, and that counts as success.
Result<void> CheckSaveSettings(const SaveSettings& save) {
  return save.spool ? CheckSpool(*save.spool) : Result<void>();
}

// The table's functions hold a reference to `save`, so `save` must outlive the table.
std::vector<Option> SaveOptions(SaveSettings& save) {
  return {
      {"--spool", "DIR",
       [&save](std::string_view value) -> Result<void> {
         // Reached by "--spool=" or by an empty word after --spool; the parser passes both on as
         // an empty value.
         if (value.empty()) return Failure{"the directory is empty"};
         save.spool = std::filesystem::path(value);
         return {};
       }},
      {"--node", "NAME",
       [&save](std::string_view value) -> Result<void> {
         save.node = value;
         return {};
       }},
  };
}

}  // namespace talav
