// Key scripts: characters, names, hex forms, and refusals with their place.
#include "frontends/headless/key_script.hpp"

#include <gtest/gtest.h>

namespace talav {
namespace {

struct GoodScript {
  std::string script;
  std::vector<KeyText> keys;
};

TEST(KeyScript, ReadsCharactersAndNames) {
  const std::vector<GoodScript> cases = {
      {"ab", {"a", "b"}},
      {"a\r\nb\n", {"a", "b"}},
      {"<Enter><Esc><BS><Tab><lt>", {"\r", "\x1B", "\b", "\t", "<"}},
      {"<Up><Down><Left><Right>", {{'\0', 'H'}, {'\0', 'P'}, {'\0', 'K'}, {'\0', 'M'}}},
      {"<Home><End><PgUp><PgDn><Ins><Del>",
       {{'\0', 'G'}, {'\0', 'O'}, {'\0', 'I'}, {'\0', 'Q'}, {'\0', 'R'}, {'\0', 'S'}}},
      {"<F1><F10><F11><F12>", {{'\0', 59}, {'\0', 68}, {'\0', '\x85'}, {'\0', '\x86'}}},
      {"<x00><x1B><xFF><e3B>", {std::string(1, '\0'), "\x1B", "\xFF", {'\0', 59}}},
      {"Å☺■ ⌂", {"\x8F", "\x01", "\xFE", " ", "\x7F"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto result = ParseKeyScript(c.script);
    ASSERT_TRUE(result.has_value()) << c.script;
    EXPECT_EQ(result.value(), c.keys) << c.script;
  }
}

struct BadScript {
  std::string script;
  int line, column;
};

TEST(KeyScript, RefusesMistakesWithTheirPosition) {
  const std::vector<BadScript> cases = {
      {"ab<Foo>", 1, 3}, {"x\ny<", 2, 2}, {"<Enter\n>", 1, 1}, {"<xfe>", 1, 1},     {"<x1>", 1, 1},
      {"<e123>", 1, 1},  {"ok€", 1, 3},   {"\xFF", 1, 1},      {"\n\nÅ\xC3", 3, 2}, {"<>", 1, 1},
  };
  for (const auto& c : cases) {
    const auto result = ParseKeyScript(c.script);
    ASSERT_FALSE(result.has_value()) << c.script;
    const auto& error = result.error();
    EXPECT_EQ(error.line, c.line) << c.script;
    EXPECT_EQ(error.column, c.column) << c.script;
    EXPECT_FALSE(error.message.empty());
  }
}

}  // namespace
}  // namespace talav
