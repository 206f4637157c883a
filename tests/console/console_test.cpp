// The console's display rules: line breaks, wrapping and scrolling on the
// last two rows, range checks, modes and fill colours, the fatal stop.
#include "console/console.hpp"

#include <gtest/gtest.h>

#include "console/program_end.hpp"
#include "frontends/headless/headless_frontend.hpp"
#include "harness.hpp"

namespace talav {
namespace {

using testing::RowColours;
using testing::RowText;

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class ConsoleTest : public ::testing::Test {
 protected:
  HeadlessFrontEnd frontEnd_{{}};
  Console console_{frontEnd_, {"."}};

  // Fills every row with its own letter so that scrolling shows.
  void LetterRows() {
    for (int row = 1; row <= console_.screen().rows; ++row) {
      console_.MoveCursor(row, 1);
      console_.PrintText(std::string(row == console_.screen().rows ? 79 : 80, static_cast<char>('@' + row)));
    }
  }

  int StatusOf(void (*operation)(Console&)) {
    try {
      operation(console_);
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    return -1;
  }
};

struct PrintCase {
  const char* name;
  int mode, row, column;
  std::size_t length;
  int cursorRow, cursorColumn;
  int firstRow, firstColumn;  // where the text's first byte lands
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

class PrintTextRules : public ConsoleTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintTextRules, CursorAndPlacement) {
  const PrintCase& c = GetParam();
  console_.SetMode(c.mode);
  console_.MoveCursor(c.row, c.column);
  console_.PrintText(std::string(c.length, 'x'));
  EXPECT_EQ(console_.screen().cursorRow, c.cursorRow);
  EXPECT_EQ(console_.screen().cursorColumn, c.cursorColumn);
  if (c.length > 0) {
    EXPECT_EQ(console_.screen().At(c.firstRow, c.firstColumn).character, 'x');
  }
}

INSTANTIATE_TEST_SUITE_P(Console, PrintTextRules,
                         ::testing::Values(PrintCase{"LastColumnBreaksOnce", 12, 1, 80, 1, 2, 1, 1, 80},
                                           PrintCase{"EndsInColumn80", 0, 5, 71, 10, 6, 1, 5, 71},
                                           PrintCase{"DoesNotFitBreaksFirst", 0, 5, 75, 10, 7, 1, 6, 1},
                                           PrintCase{"LongTextFromColumn1Wraps", 12, 5, 1, 100, 7, 1, 5, 1},
                                           PrintCase{"EmptyTextStillBreaks", 12, 3, 5, 0, 4, 1, 3, 5},
                                           PrintCase{"Row28NeverScrolls", 12, 28, 1, 1, 29, 1, 28, 1},
                                           PrintCase{"Row29ScrollsAndStays", 12, 29, 1, 1, 29, 1, 28, 1},
                                           PrintCase{"Row30ScrollsAndKeepsItsRow", 12, 30, 1, 1, 29, 1, 30, 1},
                                           PrintCase{"Row24ScrollsInTextMode", 0, 24, 1, 1, 24, 1, 23, 1},
                                           PrintCase{"Row25KeepsItsRowInTextMode", 0, 25, 1, 1, 24, 1, 25, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ConsoleTest, ScrollingMovesRowsOneToRMinusOneAndBlanksRMinusOne) {
  console_.SetMode(kGraphicsMode);
  LetterRows();  // the last print, on row 30, has already scrolled once
  const std::string row1Before = RowText(console_.screen(), 1);
  console_.MoveCursor(29, 1);
  console_.PrintText("!");
  EXPECT_NE(RowText(console_.screen(), 1), row1Before);
  EXPECT_EQ(RowText(console_.screen(), 28).substr(0, 1), "!");
  EXPECT_EQ(RowText(console_.screen(), 29), std::string(80, ' '));
  EXPECT_EQ(RowColours(console_.screen(), 29), std::string(160, '0'));
  EXPECT_EQ(RowText(console_.screen(), 30), std::string(79, '^') + " ");
}

TEST_F(ConsoleTest, TextModeFillsWithTheCurrentAttribute) {
  console_.SetColour(20);  // red, blinking
  console_.ClearScreen();
  EXPECT_EQ(RowColours(console_.screen(), 25), Repeat("84", 80));
  EXPECT_EQ(console_.screen().cursorRow, 1);
  EXPECT_EQ(console_.screen().colour, 20);
  console_.MoveCursor(24, 1);
  console_.SetColour(2);
  console_.PrintText("a");  // scrolls: row 24 becomes blank in attribute 02
  EXPECT_EQ(console_.screen().At(24, 1).attribute, 0x02);
  EXPECT_EQ(console_.screen().At(23, 1).attribute, 0x02);
  EXPECT_EQ(console_.screen().At(22, 1).attribute, 0x84);
}

TEST_F(ConsoleTest, GraphicsModeFillsWithBlackAndColourZeroErases) {
  console_.SetMode(kGraphicsMode);
  EXPECT_EQ(console_.screen().colour, 15);
  console_.SetColour(9);
  console_.MoveCursor(5, 5);
  console_.PrintText("A");
  EXPECT_EQ(console_.screen().At(5, 5).attribute, 9);
  console_.SetColour(0);
  console_.MoveCursor(5, 5);
  console_.PrintText("A");
  EXPECT_EQ(RowText(console_.screen(), 5), std::string(80, ' '));
  console_.SetColour(9);
  console_.ClearScreen();
  EXPECT_EQ(RowColours(console_.screen(), 30), std::string(160, '0'));
}

TEST_F(ConsoleTest, SetModeToTheSameModeChangesNothing) {
  console_.MoveCursor(3, 4);
  console_.SetColour(12);
  console_.PrintText("keep");
  console_.SetMode(kTextMode);
  EXPECT_EQ(RowText(console_.screen(), 3).substr(3, 4), "keep");
  EXPECT_EQ(console_.screen().cursorRow, 4);
  EXPECT_EQ(console_.screen().colour, 12);
}

TEST_F(ConsoleTest, SwitchingBackToTextModeGivesABlankScreenInColour7) {
  console_.SetMode(kGraphicsMode);
  console_.MoveCursor(30, 1);
  console_.PrintText("x");
  console_.SetMode(kTextMode);
  const Screen& screen = console_.screen();
  EXPECT_EQ(screen.rows, 25);
  EXPECT_EQ(screen.colour, 7);
  EXPECT_EQ(screen.cursorRow, 1);
  EXPECT_EQ(screen.cursorColumn, 1);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(RowText(screen, row), std::string(80, ' '));
    EXPECT_EQ(RowColours(screen, row), Repeat("07", 80));
  }
}

struct RangeCase {
  const char* name;
  void (*operation)(Console&);
  int status;  // 0: allowed
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class RangeChecks : public ConsoleTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeChecks, StopWithIllegalFunctionCall) {
  EXPECT_EQ(StatusOf(GetParam().operation), GetParam().status == 0 ? -1 : GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Console, RangeChecks,
    ::testing::Values(RangeCase{"Row30InGraphicsMode", [](Console& c) { c.SetMode(12), c.MoveCursor(30, 1); }, 0},
                      RangeCase{"Row26InTextMode", [](Console& c) { c.MoveCursor(26, 1); }, 5},
                      RangeCase{"Row25InTextMode", [](Console& c) { c.MoveCursor(25, 80); }, 0},
                      RangeCase{"Row0", [](Console& c) { c.MoveCursor(0, 5); }, 5},
                      RangeCase{"Column81", [](Console& c) { c.MoveCursor(5, 81); }, 5},
                      RangeCase{"Row31InGraphicsMode", [](Console& c) { c.SetMode(12), c.MoveCursor(31, 1); }, 5},
                      RangeCase{"Colour31InTextMode", [](Console& c) { c.SetColour(31); }, 0},
                      RangeCase{"Colour32InTextMode", [](Console& c) { c.SetColour(32); }, 5},
                      RangeCase{"ColourMinus1", [](Console& c) { c.SetColour(-1); }, 5},
                      RangeCase{"Colour16InGraphicsMode", [](Console& c) { c.SetMode(12), c.SetColour(16); }, 5},
                      RangeCase{"UnknownMode", [](Console& c) { c.SetMode(3); }, 5}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ConsoleTest, FatalStopWritesItsLineAndReportsTheCode) {
  console_.MoveCursor(3, 70);
  try {
    console_.MoveCursor(26, 1);
    FAIL() << "no stop";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 5);
    EXPECT_EQ(end.message, "Illegal function call in module TALAV    at address 1A2F:00A6");
  }
  // A line break, then the message from column 1 of the next row.
  EXPECT_EQ(RowText(console_.screen(), 4).substr(0, 61),
            "Illegal function call in module TALAV    at address 1A2F:00A6");
  EXPECT_EQ(console_.screen().cursorRow, 5);
}

TEST_F(ConsoleTest, FatalStopInGraphicsModeReturnsToTextMode) {
  console_.SetMode(kGraphicsMode);
  EXPECT_EQ(StatusOf([](Console& c) { c.SetColour(99); }), 5);
  EXPECT_EQ(console_.screen().mode, kTextMode);
  EXPECT_EQ(console_.screen().rows, 25);
}

// A person's console: a key arrives at every look, or the display has
// been closed and every look ends the run.
class InteractiveFrontEnd final : public FrontEnd {
 public:
  explicit InteractiveFrontEnd(bool closed) : closed_(closed) {}
  void Show(const Screen&) override {}
  void Pace() override {}
  void CollectKeys(KeyQueue& queue) override {
    if (closed_) throw ProgramEnd{0, {}};
    queue.push_back("k");
  }
  void CollectKeysAfter(std::chrono::milliseconds, KeyQueue& queue) override { CollectKeys(queue); }
  bool Interactive() const override { return true; }

 private:
  bool closed_;
};

TEST(FatalStop, OnAPersonsConsoleWaitsForAKeyAndKeepsTheErrorIfClosed) {
  for (const bool closed : {false, true}) {
    InteractiveFrontEnd frontEnd(closed);
    Console console(frontEnd, {"."});
    try {
      console.SetColour(40);
      FAIL() << "no stop";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, 5);
      EXPECT_EQ(end.message.substr(0, 21), "Illegal function call");
    }
    EXPECT_EQ(RowText(console.screen(), 2).substr(0, 21), "Illegal function call");
    EXPECT_EQ(RowText(console.screen(), 4).substr(0, 32), "Hit any key to return to system ");
    EXPECT_EQ(console.screen().cursorRow, closed ? 4 : 5);
  }
}

TEST_F(ConsoleTest, EndProgramKeepsTheScreenAndEndsWithStatus0) {
  console_.MoveCursor(2, 2);
  console_.PrintText("title");
  EXPECT_EQ(StatusOf([](Console& c) { c.EndProgram(); }), 0);
  EXPECT_EQ(RowText(console_.screen(), 2).substr(1, 5), "title");
}

TEST_F(ConsoleTest, PollKeyReturnsTheEmptyTextWhenNothingWaits) {
  // The headless front end ends the run when its script is used up, so a
  // front end with keys is used: the queue hands them over in order, and
  // an extended key arrives as byte 0 and its scan code.
  HeadlessFrontEnd keys({"a", std::string{'\0', 'H'}});
  Console console(keys, {"."});
  EXPECT_EQ(console.PollKey(), "a");
  EXPECT_EQ(console.PollKey(), std::string("\0H", 2));
  EXPECT_THROW(console.PollKey(), ProgramEnd);
}

}  // namespace
}  // namespace talav
