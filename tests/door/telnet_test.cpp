// The telnet layer: every command and subnegotiation taken out of the data
// however the stream is cut, NAWS with its doubled 255, IAC IAC as the
// byte 0xFF, refusals given once, and 0xFF doubled in output.
#include "console/door/telnet.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talav::door {
namespace {

using namespace telnet;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

struct Case {
  const char* what;
  std::string input;
  std::string data;
  std::optional<WindowSize> size;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class TelnetTable : public testing::TestWithParam<Case> {};

// Fed whole, and cut into two reads at every byte, and one byte per read:
// the same data and the same size.
TEST_P(TelnetTable, StripsCommandsCutAnywhere) {
  const Case& c = GetParam();
  for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
    TelnetFilter filter;
    std::string data;
    filter.Feed(std::string_view(c.input).substr(0, cut), data);
    filter.Feed(std::string_view(c.input).substr(cut), data);
    EXPECT_EQ(data, c.data) << "cut at " << cut;
    EXPECT_EQ(filter.TakeWindowSize(), c.size) << "cut at " << cut;
  }
  TelnetFilter filter;
  std::string data;
  for (char ch : c.input) filter.Feed(std::string_view(&ch, 1), data);
  EXPECT_EQ(data, c.data) << "a byte per read";
  EXPECT_EQ(filter.TakeWindowSize(), c.size) << "a byte per read";
}

INSTANTIATE_TEST_SUITE_P(Commands, TelnetTable, testing::Values(
    Case{"plain data", std::string("abc\r\0d", 6), std::string("abc\r\0d", 6), std::nullopt},
    Case{"IAC IAC is 0xFF", B({'a', kIac, kIac, 'b'}), B({'a', 0xFF, 'b'}), std::nullopt},
    Case{"option answers", B({kIac, kDo, kEcho, 'x', kIac, kWill, kWindowSize, kIac, kDont, 5, kIac, kWont, 24, 'y'}),
         "xy", std::nullopt},
    Case{"two-byte commands", B({kIac, 241, 'a', kIac, 249, kIac, 246, 'b', kIac, 244}), "ab", std::nullopt},
    Case{"NAWS 80x30", B({'a', kIac, kSb, kWindowSize, 0, 80, 0, 30, kIac, kSe, 'b'}), "ab", WindowSize{80, 30}},
    Case{"NAWS with doubled 255",
         B({kIac, kSb, kWindowSize, 0, kIac, kIac, 1, 0, kIac, kSe, 'q'}), "q", WindowSize{255, 256}},
    Case{"NAWS 255x255", B({kIac, kSb, kWindowSize, 0, kIac, kIac, 0, kIac, kIac, kIac, kSe}), "",
         WindowSize{255, 255}},
    Case{"terminal type", B({kIac, kSb, kTerminalType, 0, 'A', 'N', 'S', 'I', kIac, kSe, 'z'}), "z", std::nullopt},
    Case{"a short NAWS is ignored", B({kIac, kSb, kWindowSize, 0, 80, kIac, kSe, 'z'}), "z", std::nullopt},
    Case{"the last NAWS counts", B({kIac, kSb, kWindowSize, 0, 80, 0, 25, kIac, kSe,
                                    kIac, kSb, kWindowSize, 0, 132, 0, 50, kIac, kSe}), "", WindowSize{132, 50}},
    Case{"a stray command inside a subnegotiation is skipped",
         B({kIac, kSb, kWindowSize, 0, 80, kIac, 'x', 0, 30, kIac, kSe, 'k'}), "k", WindowSize{80, 30}},
    Case{"CR NUL and CR LF pass to the keys", B({'\r', 0, '\r', '\n'}), std::string("\r\0\r\n", 4),
         std::nullopt}));

TEST(Telnet, AnOverlongSubnegotiationIsDroppedAndTheStreamGoesOn) {
  TelnetFilter filter;
  std::string data;
  std::string flood = B({kIac, kSb, kWindowSize});
  flood += std::string(100000, 'x');
  flood += B({kIac, kSe});
  filter.Feed(flood, data);
  filter.Feed("after", data);
  EXPECT_EQ(data, "after");
  EXPECT_FALSE(filter.TakeWindowSize().has_value());
}

TEST(Telnet, UnofferedOptionsAreRefusedOnceAndOursAccepted) {
  TelnetFilter filter;
  std::string data;
  filter.Feed(B({kIac, kWill, 39, kIac, kDo, 0, kIac, kWill, 39, kIac, kDo, kEcho, kIac, kWill, kWindowSize}), data);
  EXPECT_EQ(filter.TakeReplies(), B({kIac, kDont, 39, kIac, kWont, 0}));
  EXPECT_EQ(filter.TakeReplies(), "");
}

TEST(Telnet, OpeningAsksForWhatTheDoorNeeds) {
  EXPECT_EQ(TelnetOpening(), B({kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac, kDo, kWindowSize, kIac, kDo,
                                kTerminalType}));
}

TEST(Telnet, OutputDoublesEvery0xFF) {
  EXPECT_EQ(EscapedForTelnet(B({'a', 0xFF, 0xFF, 'b'})), B({'a', 0xFF, 0xFF, 0xFF, 0xFF, 'b'}));
  EXPECT_EQ(EscapedForTelnet("\x1b[1;1H"), "\x1b[1;1H");
}

}  // namespace
}  // namespace talav::door
