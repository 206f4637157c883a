// The telnet layer: every command and subnegotiation taken out of the data
// however the stream is cut, NAWS with its doubled 255, IAC IAC as the
// byte 0xFF, refusals given once for each side of an option, the
// terminal types asked for until the list repeats, CHARSET agreed, and
// 0xFF doubled in output.
#include "frontends/door/telnet.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

INSTANTIATE_TEST_SUITE_P(
    Commands, TelnetTable,
    testing::Values(
        Case{"plain data", std::string("abc\r\0d", 6), std::string("abc\r\0d", 6), std::nullopt},
        Case{"IAC IAC is 0xFF", B({'a', kIac, kIac, 'b'}), B({'a', 0xFF, 'b'}), std::nullopt},
        Case{"option answers",
             B({kIac, kDo, kEcho, 'x', kIac, kWill, kWindowSize, kIac, kDont, 5, kIac, kWont, 24, 'y'}), "xy",
             std::nullopt},
        Case{"two-byte commands", B({kIac, 241, 'a', kIac, 249, kIac, 246, 'b', kIac, 244}), "ab", std::nullopt},
        Case{"NAWS 80x30", B({'a', kIac, kSb, kWindowSize, 0, 80, 0, 30, kIac, kSe, 'b'}), "ab", WindowSize{80, 30}},
        Case{"NAWS with doubled 255", B({kIac, kSb, kWindowSize, 0, kIac, kIac, 1, 0, kIac, kSe, 'q'}), "q",
             WindowSize{255, 256}},
        Case{"NAWS 255x255", B({kIac, kSb, kWindowSize, 0, kIac, kIac, 0, kIac, kIac, kIac, kSe}), "",
             WindowSize{255, 255}},
        Case{"terminal type", B({kIac, kSb, kTerminalType, 0, 'A', 'N', 'S', 'I', kIac, kSe, 'z'}), "z", std::nullopt},
        Case{"a short NAWS is ignored", B({kIac, kSb, kWindowSize, 0, 80, kIac, kSe, 'z'}), "z", std::nullopt},
        Case{"the last NAWS counts",
             B({kIac, kSb, kWindowSize, 0, 80, 0, 25, kIac, kSe, kIac, kSb, kWindowSize, 0, 132, 0, 50, kIac, kSe}), "",
             WindowSize{132, 50}},
        Case{"a stray command inside a subnegotiation is skipped",
             B({kIac, kSb, kWindowSize, 0, 80, kIac, 'x', 0, 30, kIac, kSe, 'k'}), "k", WindowSize{80, 30}},
        Case{"CR NUL and CR LF pass to the keys", B({'\r', 0, '\r', '\n'}), std::string("\r\0\r\n", 4), std::nullopt}));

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
  EXPECT_EQ(TelnetOpening(),
            B({kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac, kDo, kWindowSize, kIac, kDo, kTerminalType}));
}

TEST(Telnet, OutputDoublesEvery0xFF) {
  EXPECT_EQ(EscapedForTelnet(B({'a', 0xFF, 0xFF, 'b'})), B({'a', 0xFF, 0xFF, 0xFF, 0xFF, 'b'}));
  EXPECT_EQ(EscapedForTelnet("\x1b[1;1H"), "\x1b[1;1H");
}

// The client's whole conversation, fed in two pieces cut at every byte:
// the door's answers are the same however it is cut.
std::string RepliesCutAt(const std::vector<std::string>& client, std::size_t cut, TelnetFilter& filter) {
  std::string all;
  for (const auto& piece : client) all += piece;
  std::string data, replies;
  filter.Feed(std::string_view(all).substr(0, cut), data);
  replies += filter.TakeReplies();
  filter.Feed(std::string_view(all).substr(cut), data);
  replies += filter.TakeReplies();
  EXPECT_EQ(data, "") << "cut at " << cut;
  return replies;
}

struct Negotiation {
  const char* what;
  std::string client;
  std::string replies;
};

void PrintTo(const Negotiation& n, std::ostream* out) { *out << n.what; }

class QMethod : public testing::TestWithParam<Negotiation> {};

TEST_P(QMethod, EachSideIsAnsweredOnItsOwn) {
  const Negotiation& n = GetParam();
  for (std::size_t cut = 0; cut <= n.client.size(); ++cut) {
    TelnetFilter filter;
    EXPECT_EQ(RepliesCutAt({n.client}, cut, filter), n.replies) << "cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, QMethod,
    testing::Values(
        Negotiation{"WILL 0 and DO 0 are both refused", B({kIac, kWill, 0, kIac, kDo, 0}),
                    B({kIac, kDont, 0, kIac, kWont, 0})},
        Negotiation{"DO 5 and WILL 5 are both refused", B({kIac, kDo, 5, kIac, kWill, 5}),
                    B({kIac, kWont, 5, kIac, kDont, 5})},
        Negotiation{"a refusal is not answered", B({kIac, kWont, 0, kIac, kDont, 0, kIac, kWont, 5}), ""},
        Negotiation{"the answer to the door's own request is not answered again",
                    B({kIac, kDo, kEcho, kIac, kDo, kSuppressGoAhead, kIac, kWill, kWindowSize, kIac, kDo, kEcho}), ""},
        Negotiation{"a refused request of the door's stays off, and is not asked again",
                    B({kIac, kDont, kEcho, kIac, kWont, kWindowSize, kIac, kWont, kWindowSize}), ""},
        Negotiation{"an option switched off after it was on is acknowledged once",
                    B({kIac, kDo, kEcho, kIac, kDont, kEcho, kIac, kDont, kEcho}), B({kIac, kWont, kEcho})},
        Negotiation{"an option asked for again after it went off is agreed again",
                    B({kIac, kDont, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead}),
                    B({kIac, kWill, kSuppressGoAhead})},
        Negotiation{
            "CHARSET offered: agreed, and the door names what it draws in", B({kIac, kWill, kCharset}),
            B({kIac, kDo, kCharset, kIac, kSb, kCharset, kCharsetRequest}) + ";UTF-8;IBM437" + B({kIac, kSe})}));

std::string TypeIs(std::string_view name) {
  return B({kIac, kSb, kTerminalType, kIs}) + std::string(name) + B({kIac, kSe});
}
const std::string kSendType = B({kIac, kSb, kTerminalType, kSend, kIac, kSe});

// RFC 1091: asked again after each new name, until a name comes back.
TEST(Telnet, TerminalTypesAreAskedUntilTheListRepeats) {
  const std::vector<std::string> client = {B({kIac, kWill, kTerminalType}), TypeIs("xterm-256color"), TypeIs("XTERM"),
                                           TypeIs("xterm-256color")};
  std::string all;
  for (const auto& piece : client) all += piece;
  for (std::size_t cut = 0; cut <= all.size(); ++cut) {
    TelnetFilter filter;
    EXPECT_EQ(RepliesCutAt(client, cut, filter), kSendType + kSendType + kSendType) << "cut at " << cut;
    EXPECT_EQ(filter.TerminalTypes(), (std::vector<std::string>{"XTERM-256COLOR", "XTERM"})) << "cut at " << cut;
    EXPECT_TRUE(filter.TerminalTypesDone());
  }
}

TEST(Telnet, AClientThatNeverRepeatsIsAskedABoundedNumberOfTimes) {
  TelnetFilter filter;
  std::string data;
  filter.Feed(B({kIac, kWill, kTerminalType}), data);
  std::size_t asked = 0;
  for (int i = 0; i < 100; ++i) {
    const std::string replies = filter.TakeReplies();
    asked += replies == kSendType ? 1 : 0;
    filter.Feed(TypeIs("T" + std::to_string(i)), data);
  }
  EXPECT_EQ(asked, TelnetFilter::kMostTerminalTypes);
  EXPECT_EQ(filter.TerminalTypes().size(), TelnetFilter::kMostTerminalTypes);
  EXPECT_TRUE(filter.TerminalTypesDone());
}

TEST(Telnet, AClientThatRefusesTerminalTypeIsDoneAtOnce) {
  TelnetFilter filter;
  std::string data;
  EXPECT_FALSE(filter.TerminalTypesDone());
  filter.Feed(B({kIac, kWont, kTerminalType}), data);
  EXPECT_TRUE(filter.TerminalTypesDone());
  EXPECT_EQ(filter.TakeReplies(), "");
}

TEST(Telnet, TheCharsetTheClientAcceptsOrRequestsIsTaken) {
  const std::string accept =
      B({kIac, kWill, kCharset, kIac, kSb, kCharset, kCharsetAccepted}) + "UTF-8" + B({kIac, kSe});
  for (std::size_t cut = 0; cut <= accept.size(); ++cut) {
    TelnetFilter filter;
    RepliesCutAt({accept}, cut, filter);
    EXPECT_EQ(filter.Charset(), TelnetCharset::kUtf8) << "cut at " << cut;
  }
  // A request of the client's own, with a translation-table version first
  // or not: answered with the first set the door can draw in, or refused.
  const struct {
    std::string request;
    std::string answer;
    std::optional<TelnetCharset> charset;
  } requests[] = {
      {" ISO-8859-1 IBM437 UTF-8", B({kIac, kSb, kCharset, kCharsetAccepted}) + "IBM437" + B({kIac, kSe}),
       TelnetCharset::kCp437},
      {"[TTABLE]\x01;utf-8", B({kIac, kSb, kCharset, kCharsetAccepted}) + "UTF-8" + B({kIac, kSe}),
       TelnetCharset::kUtf8},
      {";KOI8-R;ISO-8859-5", B({kIac, kSb, kCharset, kCharsetRejected, kIac, kSe}), std::nullopt},
  };
  for (const auto& r : requests) {
    TelnetFilter filter;
    std::string data;
    filter.Feed(B({kIac, kDo, kCharset}), data);
    filter.TakeReplies();
    filter.Feed(B({kIac, kSb, kCharset, kCharsetRequest}) + r.request + B({kIac, kSe}), data);
    EXPECT_EQ(filter.TakeReplies(), r.answer) << r.request;
    EXPECT_EQ(filter.Charset(), r.charset) << r.request;
  }
}

// A client that switches an option on and off for ever, or asks for a
// character set again and again, gets answers up to its share and then
// none: the door's output cannot be driven without bound.
TEST(Telnet, AnswersStayWithinTheClientsShare) {
  TelnetFilter filter;
  std::string data, replies;
  for (int i = 0; i < 10000; ++i) {
    filter.Feed(B({kIac, kDo, kEcho, kIac, kDont, kEcho, kIac, kWill, kCharset}), data);
    filter.Feed(B({kIac, kSb, kCharset, kCharsetRequest}) + ";UTF-8" + B({kIac, kSe}), data);
    replies += filter.TakeReplies();
  }
  EXPECT_LE(replies.size(), TelnetFilter::kMostReplyBytes);
  EXPECT_GT(replies.size(), TelnetFilter::kMostReplyBytes - 16);
  filter.Feed(B({kIac, kSb, kWindowSize, 0, 80, 0, 30, kIac, kSe}), data);
  EXPECT_EQ(filter.TakeWindowSize(), (WindowSize{80, 30})) << "the client's size still counts";
}

// Timing marks: each request's WILL is one mark, cut anywhere, and is
// never answered; marks nobody asked for count for nothing, so a client
// cannot pace the door faster than it was asked; a client that returns
// one of two requests is not taken to return marks; a WONT stops them.
TEST(Telnet, TimingMarksCountOnlyWhatWasAsked) {
  TelnetFilter once;
  std::string data;
  once.TimingMarkRequest();
  once.TimingMarkRequest();
  once.Feed(B({kIac, kWill, kTimingMark}), data);
  EXPECT_EQ(once.TakeTimingMarks(), 1);
  EXPECT_FALSE(once.ReturnsTimingMarks()) << "the second request unanswered";
  TelnetFilter filter;
  EXPECT_EQ(filter.TimingMarkRequest() + filter.TimingMarkRequest(),
            B({kIac, kDo, kTimingMark, kIac, kDo, kTimingMark}));
  const std::string replies = B({kIac, kWill, kTimingMark, 'a', kIac, kWill, kTimingMark, kIac, kWill, kTimingMark});
  for (char ch : replies) filter.Feed(std::string_view(&ch, 1), data);
  EXPECT_EQ(data, "a");
  EXPECT_EQ(filter.TakeTimingMarks(), 2) << "two asked, three returned";
  EXPECT_EQ(filter.TakeTimingMarks(), 0);
  EXPECT_TRUE(filter.ReturnsTimingMarks()) << "both requests returned";
  EXPECT_EQ(filter.TakeReplies(), "") << "a mark is not answered";
  filter.TimingMarkRequest();
  filter.Feed(B({kIac, kWont, kTimingMark}), data);
  EXPECT_FALSE(filter.ReturnsTimingMarks());
  EXPECT_EQ(filter.TakeTimingMarks(), 0);
  EXPECT_EQ(filter.TakeReplies(), "");
}

TEST(Telnet, TerminalTypesNameTheirEncoding) {
  const std::pair<const char*, std::optional<TelnetCharset>> cases[] = {
      {"ANSI", TelnetCharset::kCp437},
      {"ansi-bbs", TelnetCharset::kCp437},
      {"SyncTERM", TelnetCharset::kCp437},
      {"XTERM-256COLOR", TelnetCharset::kUtf8},
      {"tmux-256color", TelnetCharset::kUtf8},
      {"screen", TelnetCharset::kUtf8},
      {"VT100", std::nullopt},
      {"UNKNOWN", std::nullopt},
  };
  for (const auto& [name, charset] : cases) EXPECT_EQ(CharsetOfTerminalType(name), charset) << name;
}

}  // namespace
}  // namespace talav::door
