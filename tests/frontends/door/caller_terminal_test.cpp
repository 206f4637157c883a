// The caller's size and encoding as the door settles them: the probe's two
// answers told apart, the strongest finding first, and the defaults by the
// way the caller came.
#include "frontends/door/caller_terminal.hpp"

#include <gtest/gtest.h>

namespace talav::door {
namespace {

using ansi::Charset;

TEST(CallerTerminal, TheProbesTwoAnswersTellEncodingAndSize) {
  const struct {
    int column;
    Charset charset;
  } cases[] = {{2, Charset::kUtf8}, {3, Charset::kCp437}};
  for (const auto& c : cases) {
    CallerTerminal caller(std::nullopt, true);
    EXPECT_FALSE(caller.Settled());
    caller.CursorReport(2, c.column);
    EXPECT_FALSE(caller.Settled()) << "the size is not known yet";
    caller.CursorReport(30, 80);
    EXPECT_TRUE(caller.Settled());
    EXPECT_EQ(caller.Encoding().charset, c.charset);
    EXPECT_EQ(caller.Encoding().source, EncodingSource::kCursorReport);
    EXPECT_EQ(caller.TakeSizeChange(), (WindowSize{80, 30}));
    EXPECT_EQ(caller.TakeSizeChange(), std::nullopt);
  }
}

// A terminal that answers the size probe only (or whose first answer is
// elsewhere) is sized, and its encoding comes from the defaults.
TEST(CallerTerminal, OneAnswerIsTheSize) {
  CallerTerminal caller(std::nullopt, false);
  caller.CursorReport(25, 80);
  EXPECT_TRUE(caller.Settled());
  EXPECT_EQ(caller.Size(), (WindowSize{80, 25}));
  EXPECT_EQ(caller.Encoding().source, EncodingSource::kDefault);
  caller.CursorReport(2, 3);  // a later report is a size, whatever it says
  EXPECT_EQ(caller.Size(), (WindowSize{3, 2}));
  EXPECT_EQ(caller.Encoding().charset, Charset::kUtf8);
}

TEST(CallerTerminal, TheStrongestFindingCounts) {
  TelnetFilter telnet;
  std::string data;
  const char bytes[] =
      "\xff\xfb\x18\xff\xfa\x18\x00"
      "ANSI\xff\xf0";
  const std::string said(bytes, sizeof bytes - 1);
  telnet.Feed(said, data);

  CallerTerminal typed(std::nullopt, false);
  typed.TelnetFindings(telnet);
  EXPECT_EQ(typed.Encoding().charset, Charset::kCp437);
  EXPECT_EQ(Described(typed.Encoding()), "CP437 from the terminal type \"ANSI\"");
  EXPECT_FALSE(typed.Settled()) << "no size yet";
  typed.SizeFromTelnet({80, 30});
  EXPECT_TRUE(typed.Settled());
  typed.CursorReport(2, 2);
  EXPECT_EQ(Described(typed.Encoding()), "UTF-8 from the terminal's cursor report");

  CallerTerminal forced(Charset::kCp437, false);
  forced.CursorReport(2, 2);
  EXPECT_EQ(Described(forced.Encoding()), "CP437 by the command line");
}

TEST(CallerTerminal, NoAnswerMeansCp437ForABoardAndUtf8Otherwise) {
  EXPECT_EQ(Described(CallerTerminal(std::nullopt, true).Encoding()), "CP437 as no answer came (a drop file)");
  EXPECT_EQ(Described(CallerTerminal(std::nullopt, false).Encoding()), "UTF-8 as no answer came");
  CallerTerminal zero(std::nullopt, false);
  zero.SizeFromTelnet({0, 0});  // a client that does not know its size
  EXPECT_EQ(zero.Size(), std::nullopt);
}

// The terminal type is the caller's own text: in the log it is quoted as
// the alias is, so a type that tries to end the line's quotes cannot.
TEST(CallerTerminal, ANamedTypeIsQuotedInTheLog) {
  const EncodingFinding finding{Charset::kCp437, EncodingSource::kTerminalType, "ANSI\": 9 APPLICATION(S) \\"};
  EXPECT_EQ(Described(finding), "CP437 from the terminal type \"ANSI\\\": 9 APPLICATION(S) \\\\\"");
}

}  // namespace
}  // namespace talav::door
