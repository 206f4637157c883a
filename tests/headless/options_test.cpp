// talav's command line: the front end, the spool and the node combine in
// any order; help and version win; every wrong command line is named.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "main/talav_options.hpp"

namespace talav {
namespace {

struct OptionsCase {
  std::vector<std::string_view> args{};
  std::string wrong{};  // what the parser reports; empty when the line is good
  bool window = false;
  std::optional<std::string> spool{};
  std::string node{kDefaultNode};
  bool help = false;
  bool version = false;
};

TEST(TalavOptions, CombineInAnyOrderAndNameWhatIsWrong) {
  const OptionsCase cases[] = {
      {.args = {}},
      {.args = {"--window"}, .window = true},
      {.args = {"--spool", "/var/lib/talav/applications"}, .spool = "/var/lib/talav/applications"},
      {.args = {"--window", "--spool", "spool"}, .window = true, .spool = "spool"},
      {.args = {"--spool=spool", "--node", "node3", "--window"}, .window = true, .spool = "spool", .node = "node3"},
      // The node is reduced to letters and digits where it names a file.
      {.args = {"--node=../x", "--spool", "-"}, .spool = "-", .node = "../x"},
      {.args = {"--window", "--help"}, .window = true, .help = true},
      {.args = {"--version"}, .version = true},
      {.args = {"--spool"}, .wrong = "--spool needs DIR"},
      {.args = {"--window", "--node"}, .wrong = "--node needs NAME"},
      {.args = {"--spool="}, .wrong = "--spool: the directory is empty"},
      {.args = {"--window=yes"}, .wrong = "--window takes no value"},
      {.args = {"--frobnicate"}, .wrong = "unknown option --frobnicate"},
      {.args = {"--spool=x", "-w"}, .wrong = "unknown option -w"},
      {.args = {"spool"}, .wrong = "unexpected spool"},
  };
  for (const OptionsCase& c : cases) {
    std::string line;
    for (const auto arg : c.args) line += " " + std::string(arg);
    SCOPED_TRACE("talav" + line);
    TalavOptions options;
    EXPECT_EQ(ParseTalavOptions(c.args, options), c.wrong);
    if (!c.wrong.empty()) continue;
    EXPECT_EQ(options.window, c.window);
    EXPECT_EQ(options.save.spool.has_value(), c.spool.has_value());
    if (c.spool && options.save.spool) {
      EXPECT_EQ(options.save.spool->string(), *c.spool);
    }
    EXPECT_EQ(options.save.node, c.node);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
  }
}

TEST(TalavOptions, TheHelpNamesEveryOption) {
  const std::string usage = TalavUsage();
  for (const std::string_view option : {"--window", "--spool DIR", "--node NAME", "--help", "--version"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace talav
