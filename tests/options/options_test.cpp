// talav's command line: the front end, the spool and the node combine in
// any order; help and version win; every wrong command line is named.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mains/options/talav_options.hpp"

namespace talav {
namespace {

// What a Result says is wrong, or an empty text when it went well.
std::string WrongIn(const Result<void>& result) { return result ? "" : result.error().message; }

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
    EXPECT_EQ(WrongIn(ParseTalavOptions(c.args, options)), c.wrong);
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

// The door's switches, its drop file, and the save options beside them.
TEST(TalavOptions, DoorTakesADropFileAndItsSwitchesInAnyOrder) {
  const std::vector<std::string_view> args = {
      "--utf8", "/bbs/node3/door32.sys", "--door", "--idle", "12", "--spool", "spool", "--telnet", "--minutes",
      "7",      "--way=socket"};
  TalavOptions options;
  ASSERT_EQ(WrongIn(ParseTalavOptions(args, options)), "");
  ASSERT_TRUE(options.door.has_value());
  EXPECT_EQ(options.door->way, "socket");
  EXPECT_EQ(options.door->dropFile, "/bbs/node3/door32.sys");
  EXPECT_TRUE(options.door->telnet);
  EXPECT_TRUE(options.door->utf8);
  EXPECT_EQ(options.door->idle, std::chrono::minutes(12));
  EXPECT_EQ(options.door->sessionLimit, std::chrono::minutes(7));
  EXPECT_TRUE(options.save.spool.has_value());

  TalavOptions plain;
  const std::vector<std::string_view> door = {"--door"};
  ASSERT_EQ(WrongIn(ParseTalavOptions(door, plain)), "");
  ASSERT_TRUE(plain.door.has_value());
  EXPECT_FALSE(plain.door->dropFile.has_value());
  EXPECT_FALSE(plain.door->telnet || plain.door->utf8);
  EXPECT_FALSE(plain.door->way.has_value());
  EXPECT_EQ(plain.door->idle, std::chrono::minutes(5));
  EXPECT_EQ(plain.door->sessionLimit, std::chrono::minutes(30));
  EXPECT_FALSE(plain.door->proxyFrom.has_value());
  TalavOptions behind;
  const std::vector<std::string_view> balanced = {"--door", "--telnet", "--proxy-from", "192.0.2.1,2001:db8::/32"};
  ASSERT_EQ(WrongIn(ParseTalavOptions(balanced, behind)), "");
  ASSERT_TRUE(behind.door->proxyFrom.has_value());
  EXPECT_EQ(behind.door->proxyFrom->size(), 2u);
  TalavOptions none;
  ASSERT_EQ(WrongIn(ParseTalavOptions({}, none)), "");
  EXPECT_FALSE(none.door.has_value());
}

TEST(TalavOptions, WrongDoorLinesAreNamed) {
  const std::pair<std::vector<std::string_view>, std::string> cases[] = {
      {{"--door", "--idle"}, "--idle needs MINUTES"},
      {{"--door", "--idle", "0"}, "--idle: whole minutes from 1 to 1440"},
      {{"--door", "--idle=five"}, "--idle: whole minutes from 1 to 1440"},
      {{"--door", "--idle", "3x"}, "--idle: whole minutes from 1 to 1440"},
      {{"--door", "--minutes", "0"}, "--minutes: whole minutes from 1 to 1440"},
      {{"--door", "--minutes", "1441"}, "--minutes: whole minutes from 1 to 1440"},
      {{"--minutes", "3"},
       "--telnet, --utf8, --cp437, --idle, --minutes, --images, --bbs-port, --proxy-from and --way go with --door"},
      {{"--door", "a.sys", "b.sys"}, "unexpected b.sys"},
      {{"--telnet"},
       "--telnet, --utf8, --cp437, --idle, --minutes, --images, --bbs-port, --proxy-from and --way go with --door"},
      {{"--bbs-port", "2000"},
       "--telnet, --utf8, --cp437, --idle, --minutes, --images, --bbs-port, --proxy-from and --way go with --door"},
      {{"door32.sys"}, "unexpected door32.sys"},
      {{"--door", "--window"}, "--door and --window do not go together"},
      {{"--door", "--utf8", "--cp437"}, "--utf8 and --cp437 do not go together"},
      {{"--proxy-from", "192.0.2.1"},
       "--telnet, --utf8, --cp437, --idle, --minutes, --images, --bbs-port, --proxy-from and --way go with --door"},
      {{"--door", "--proxy-from"}, "--proxy-from needs NETWORKS"},
      {{"--door", "--proxy-from", "balancer.example"},
       "--proxy-from: \"balancer.example\": not a numeric IPv4 or IPv6 address"},
      {{"--door", "--proxy-from=10.0.0.1/8"}, "--proxy-from: \"10.0.0.1/8\": has address bits set beyond its /8"},
      {{"--way", "web"},
       "--telnet, --utf8, --cp437, --idle, --minutes, --images, --bbs-port, --proxy-from and --way go with --door"},
      {{"--door", "--way", "fax"}, "--way: one of telnet, ssh, web, stdio, socket"},
      {{"--door", "--way", "../web"}, "--way: one of telnet, ssh, web, stdio, socket"},
      {{"--door", "--way="}, "--way: one of telnet, ssh, web, stdio, socket"},
  };
  for (const auto& [args, wrong] : cases) {
    TalavOptions options;
    EXPECT_EQ(WrongIn(ParseTalavOptions(args, options)), wrong) << args[0] << " " << (args.size() > 1 ? args[1] : "");
  }
}

// The board's port and address come from the board's configuration, filled
// in at run time: anything but a port number and a numeric address is
// refused, and no name is looked up.
TEST(TalavOptions, TheBoardsPortAndAddressAreCheckedAsHostile) {
  const std::string port = "--bbs-port: a port number from 1 to 65535";
  const std::string host = "--bbs-host: a numeric IPv4 or IPv6 address, or localhost";
  const std::string longHost(200, '1');
  const std::pair<std::vector<std::string_view>, std::string> wrong[] = {
      {{"--door", "--bbs-port"}, "--bbs-port needs PORT"},
      {{"--door", "--bbs-port", "0"}, port},
      {{"--door", "--bbs-port", "65536"}, port},
      {{"--door", "--bbs-port", "-1"}, port},
      {{"--door", "--bbs-port", "+80"}, port},
      {{"--door", "--bbs-port", "80x"}, port},
      {{"--door", "--bbs-port", " 80"}, port},
      {{"--door", "--bbs-port", "{srvPort}"}, port},
      {{"--door", "--bbs-port", "99999999999999999999"}, port},
      {{"--door", "--bbs-port="}, port},
      {{"--door", "--bbs-port", "80", "--bbs-host", "bbs.example.org"}, host},
      {{"--door", "--bbs-port", "80", "--bbs-host", "127.0.0.1; rm -rf /"}, host},
      {{"--door", "--bbs-port", "80", "--bbs-host", "%s%n"}, host},
      {{"--door", "--bbs-port", "80", "--bbs-host", "127.1"}, host},
      {{"--door", "--bbs-port", "80", "--bbs-host", longHost}, host},
      {{"--door", "--bbs-port", "80", "--bbs-host="}, host},
      {{"--door", "--bbs-host", "127.0.0.1"}, "--bbs-host goes with --bbs-port"},
  };
  for (const auto& [args, message] : wrong) {
    TalavOptions options;
    EXPECT_EQ(WrongIn(ParseTalavOptions(args, options)), message) << args.back();
  }
  const std::pair<std::vector<std::string_view>, door::BoardAddress> good[] = {
      {{"--door", "door32.sys", "--bbs-port", "4711"}, {"127.0.0.1", 4711}},
      {{"--door", "--bbs-port=65535", "--bbs-host", "::1"}, {"::1", 65535}},
      {{"--bbs-host", "localhost", "--door", "--bbs-port", "1"}, {"127.0.0.1", 1}},
      {{"--door", "--bbs-host=10.0.0.7", "--bbs-port", "8023"}, {"10.0.0.7", 8023}},
  };
  for (const auto& [args, board] : good) {
    TalavOptions options;
    ASSERT_EQ(WrongIn(ParseTalavOptions(args, options)), "") << args.back();
    ASSERT_TRUE(options.door && options.door->board);
    EXPECT_EQ(options.door->board->host, board.host);
    EXPECT_EQ(options.door->board->port, board.port);
  }
  TalavOptions none;
  const std::vector<std::string_view> door = {"--door", "door32.sys"};
  ASSERT_EQ(WrongIn(ParseTalavOptions(door, none)), "");
  EXPECT_FALSE(none.door->board.has_value());
}

TEST(TalavOptions, TheHelpNamesEveryOption) {
  const std::string usage = TalavUsage();
  for (const std::string_view option :
       {"--window", "--spool DIR", "--node NAME", "--help", "--version", "--door", "--telnet", "--utf8", "--cp437",
        "--idle MINUTES", "--minutes MINUTES", "--bbs-port PORT", "--bbs-host ADDRESS"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace talav
