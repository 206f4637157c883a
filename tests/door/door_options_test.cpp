// talav --door's arguments, good and bad.
#include "console/door/door_options.hpp"

#include <gtest/gtest.h>

namespace talav::door {
namespace {

TEST(DoorOptions, TakesADropFileAndTheSwitchesInAnyOrder) {
  const auto parsed = ParseDoorOptions({"--utf8", "/bbs/node3/door32.sys", "--idle", "12", "--telnet"});
  ASSERT_TRUE(std::holds_alternative<DoorOptions>(parsed));
  const DoorOptions& options = std::get<DoorOptions>(parsed);
  EXPECT_EQ(options.dropFile, "/bbs/node3/door32.sys");
  EXPECT_TRUE(options.telnet);
  EXPECT_TRUE(options.utf8);
  EXPECT_EQ(options.idle, std::chrono::minutes(12));
}

TEST(DoorOptions, NoArgumentsIsAStdioCallerWithFiveMinutesIdle) {
  const DoorOptions options = std::get<DoorOptions>(ParseDoorOptions({}));
  EXPECT_FALSE(options.dropFile.has_value());
  EXPECT_FALSE(options.telnet);
  EXPECT_FALSE(options.utf8);
  EXPECT_EQ(options.idle, std::chrono::minutes(5));
}

TEST(DoorOptions, BadArgumentsGiveAMessage) {
  for (const auto& args : std::vector<std::vector<std::string_view>>{
           {"--idle"}, {"--idle", "0"}, {"--idle", "five"}, {"--idle", "3x"}, {"--idle", "100000"},
           {"a.sys", "b.sys"}, {"--window"}}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(ParseDoorOptions(args))) << args[0];
  }
}

}  // namespace
}  // namespace talav::door
