// The converging comets and the form repair: the exact draws of the steps
// near the screen's edges, the timing of the gates, and the screen that
// every animation leaves behind, for every role, field and length.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <vector>

#include "console/console.hpp"
#include "frontends/headless/headless_frontend.hpp"
#include "program/animation/animate_keystroke.hpp"
#include "program/app/role_menu.hpp"
#include "program/form/edit_field.hpp"
#include "program/form/form_screen.hpp"

namespace talav {
namespace {

struct Positions {
  std::array<int, 5> row{}, column{};
};

// A front end that records the comets' positions at every pause.
class PaceRecorder final : public FrontEnd {
 public:
  explicit PaceRecorder(const ProgramState& state) : state_(state) {}
  void Show(const Screen&) override {}
  void Pace() override {
    Positions p;
    for (int k = 1; k <= 4; ++k) {
      p.row[k] = state_.cometRow[k];
      p.column[k] = state_.cometCol[k];
    }
    paces.push_back(p);
  }
  void CollectKeys(KeyQueue&) override {}
  void CollectKeysAfter(std::chrono::milliseconds, KeyQueue&) override {}
  bool Interactive() const override { return false; }
  std::vector<Positions> paces;

 private:
  const ProgramState& state_;
};

class TraceRecorder final : public ConsoleWatcher {
 public:
  void OperationPerformed(const std::string& line) override { trace << line << '\n'; }
  void KeyAboutToBeHandedOver(const Screen&) override {}
  std::ostringstream trace;
};

// One keystroke into field f after `length` characters, on a form drawn
// as the editor draws it just before the animation.
class Animation {
 public:
  Animation(int role, int field, int length, bool otherAnswers, char typed = 'Q') : pacer_(state_) {
    state_.menuRow = static_cast<Number>(role);
    const auto labels = LabelsOfRole(role);
    for (int n = 1; n <= 6; ++n) {
      state_.labels[n] = labels[n - 1];
      // Lengths 0..24 spread over the fields, so both squares and answer
      // characters lie in the comets' way.
      if (otherAnswers) state_.answers[n] = std::string((n * 7 + length) % 25, static_cast<char>('a' + n));
    }
    state_.currentField = static_cast<Number>(field);
    state_.editing = 1;
    state_.previousText = std::string(length, 'p');
    state_.previousLength = static_cast<Number>(length);
    state_.typedChar = std::string(1, typed);
    state_.editBuffer = state_.previousText + state_.typedChar;
    console_.SetMode(12);
    DrawForm(state_, console_);
    RedrawAnswers(state_, console_);
  }

  void Run() {
    console_.SetWatcher(&tracer_);
    AnimateKeystroke(state_, console_);
  }

  ProgramState state_;
  PaceRecorder pacer_;
  Console console_{pacer_, {"."}};
  TraceRecorder tracer_;
};

// What the screen must show after the animation, built cell by cell from
// the form's layout (not by the program's own drawing routines).
std::array<Cell, kColumns * kMaxRows> ExpectedScreen(const ProgramState& s) {
  std::array<Cell, kColumns * kMaxRows> cells;
  cells.fill(Cell{' ', 0});
  auto put = [&cells](int row, int column, const std::string& text, int colour) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      cells[Screen::Index(row, column + static_cast<int>(i))] =
          Cell{static_cast<std::uint8_t>(text[i]), static_cast<std::uint8_t>(colour)};
    }
  };
  const bool masked = s.menuRow == 23;
  auto shown = [&](int n, const std::string& text) { return n == 6 && masked ? std::string(text.size(), '*') : text; };
  for (int n = 1; n <= 6; ++n) {
    const bool current = n == s.currentField;
    put(10 + n, 10, s.labels[n], current ? 15 : 7);
    put(10 + n, 39, "[" + std::string(24, '\xFE') + "]", current ? 12 : 4);
    put(10 + n, 40, shown(n, current ? s.previousText : s.answers[n]), 8);
  }
  put(10 + s.currentField, 40 + s.previousLength, shown(s.currentField, s.typedChar), 4);
  return cells;
}

// Cells compared as the display shows them: a cell in colour 0, or holding
// a space, is blank.
std::string Difference(const Screen& screen, const std::array<Cell, kColumns * kMaxRows>& expected) {
  std::ostringstream out;
  for (int row = 1; row <= 30; ++row) {
    for (int column = 1; column <= 80; ++column) {
      Cell got = screen.At(row, column);
      Cell want = expected[Screen::Index(row, column)];
      for (Cell* cell : {&got, &want}) {
        if (cell->attribute == 0 || cell->character == ' ') *cell = Cell{' ', 0};
      }
      if (got != want) {
        out << " (" << row << "," << column << ") has '" << got.character << "'/" << int(got.attribute) << " not '"
            << want.character << "'/" << int(want.attribute);
      }
    }
  }
  return out.str();
}

TEST(Comets, LeaveExactlyTheFormTheOldTextAndTheRedCharacter) {
  for (int role : {21, 22, 23}) {
    for (int field = 1; field <= 6; ++field) {
      for (int length = 0; length <= 23; ++length) {
        for (bool otherAnswers : {true, false}) {
          Animation a(role, field, length, otherAnswers);
          a.Run();
          const std::string diff = Difference(a.console_.screen(), ExpectedScreen(a.state_));
          ASSERT_EQ(diff, "") << "role " << role << " field " << field << " length " << length;
        }
      }
    }
  }
}

TEST(Comets, GatesTimeBothPairsAsTheFieldRequires) {
  struct Timing {
    int upperFirst, lowerFirst, upperArrives, lowerArrives, iterations;
  };
  const std::array<Timing, 7> table = {{{},
                                        {7, 1, 16, 16, 17},
                                        {5, 1, 15, 15, 16},
                                        {1, 1, 12, 14, 15},
                                        {1, 1, 13, 13, 14},
                                        {1, 3, 14, 14, 15},
                                        {1, 5, 15, 15, 16}}};
  for (int field = 1; field <= 6; ++field) {
    for (int length : {0, 11, 23}) {
      Animation a(22, field, length, true);
      a.Run();
      const int f = field, l = length;
      // The edge run: one iteration more than the longest of the four ways.
      const int edgeIterations = std::max({31 - f + l, 32 - f - l, 23 + f + l, 24 + f - l}) + 1;
      std::vector<Positions> diagonal(a.pacer_.paces.begin() + edgeIterations, a.pacer_.paces.end());
      const Timing& want = table[field];
      ASSERT_EQ(static_cast<int>(diagonal.size()), want.iterations) << "field " << field;
      auto firstWhere = [&](auto condition) {
        for (std::size_t i = 0; i < diagonal.size(); ++i) {
          if (condition(diagonal[i])) return static_cast<int>(i) + 1;
        }
        return 0;
      };
      const int row = 10 + f, column = 40 + l;
      EXPECT_EQ(firstWhere([](const Positions& p) { return p.row[1] > 1; }), want.upperFirst) << f;
      EXPECT_EQ(firstWhere([](const Positions& p) { return p.row[3] < 27; }), want.lowerFirst) << f;
      EXPECT_EQ(firstWhere([&](const Positions& p) { return p.row[1] == row && p.column[1] == column; }),
                want.upperArrives)
          << f;
      EXPECT_EQ(firstWhere([&](const Positions& p) { return p.row[3] == row && p.column[4] == column; }),
                want.lowerArrives)
          << f;
      for (const Positions& p : diagonal) {
        EXPECT_EQ(p.row[1], p.row[2]);
        EXPECT_EQ(p.row[3], p.row[4]);
      }
      // After the finish the comets stand diagonally next to the meeting cell.
      const ProgramState& s = a.state_;
      EXPECT_EQ(
          (std::array<int, 8>{s.cometRow[1], s.cometCol[1], s.cometRow[2], s.cometCol[2], s.cometRow[3], s.cometCol[3],
                              s.cometRow[4], s.cometCol[4]}),
          (std::array<int, 8>{row + 1, column + 1, row - 1, column - 1, row - 1, column + 1, row + 1, column - 1}));
    }
  }
}

std::string Draw(int row, int column, int colour) {
  return "SetColour " + std::to_string(colour) + "\nMoveCursor " + std::to_string(row) + " " + std::to_string(column) +
         "\nPrintText \"X\"\n";
}

std::string TraceBetweenPauses(const std::string& trace, int from, int count) {
  std::size_t start = 0;
  for (int i = 0; i < from; ++i) start = trace.find("Pause\n", start) + 6;
  std::size_t end = start;
  for (int i = 0; i < count; ++i) end = trace.find("Pause\n", end) + 6;
  return trace.substr(start, end - start);
}

TEST(Comets, EdgeStepsFallBackAtTheScreensEdges) {
  Animation a(21, 1, 0, false, 'X');
  a.Run();
  const std::string trace = a.tracer_.trace.str();
  // The old text (empty) is shown first, then the first two edge iterations.
  EXPECT_TRUE(trace.starts_with("SetColour 8\nMoveCursor 11 40\nPrintText \"\"\n"));
  const std::string first =
      Draw(1, 1, 4) + Draw(1, 1, 8) + Draw(1, 1, 0) + Draw(1, 80, 4) + Draw(27, 1, 4) + Draw(27, 80, 4) + "Pause\n";
  const std::string second = Draw(1, 2, 4) + Draw(1, 1, 8) + Draw(1, 2, 0) + Draw(1, 79, 4) + Draw(1, 80, 8) +
                             Draw(27, 2, 4) + Draw(27, 1, 8) + Draw(27, 79, 4) + Draw(27, 80, 8) + "Pause\n";
  EXPECT_EQ(TraceBetweenPauses(trace.substr(trace.find("PrintText \"\"\n") + 13), 0, 2), first + second);
}

TEST(Comets, FirstDiagonalStepsEraseTheirTrailAtOnce) {
  Animation a(21, 4, 0, false, 'X');  // both gates open from the start
  a.Run();
  const std::string trace = a.tracer_.trace.str();
  const std::size_t cleared = trace.find(Draw(27, 53, 8) + Draw(27, 54, 0) + Draw(27, 53, 0));
  ASSERT_NE(cleared, std::string::npos) << "edge rows not cleared as expected";
  const std::string diagonal = trace.substr(cleared + 3 * Draw(27, 53, 8).size());
  const std::string first = Draw(2, 28, 4) + Draw(1, 27, 8) + Draw(1, 27, 0) + Draw(2, 52, 4) + Draw(1, 53, 8) +
                            Draw(1, 53, 0) + Draw(26, 28, 4) + Draw(27, 27, 8) + Draw(27, 27, 0) + Draw(26, 52, 4) +
                            Draw(27, 53, 8) + Draw(27, 53, 0) + "Pause\n";
  // In its second step comet 4 erases (27, 52), a cell no comet drew.
  const std::string second = Draw(3, 29, 4) + Draw(2, 28, 8) + Draw(2, 28, 0) + Draw(3, 51, 4) + Draw(2, 52, 8) +
                             Draw(2, 52, 0) + Draw(25, 29, 4) + Draw(26, 28, 8) + Draw(26, 28, 0) + Draw(25, 51, 4) +
                             Draw(26, 52, 8) + Draw(27, 52, 0) + "Pause\n";
  EXPECT_EQ(TraceBetweenPauses(diagonal, 0, 2), first + second);
}

TEST(Comets, EdgeRunMakes110MovesForEveryInput) {
  for (int field = 1; field <= 6; ++field) {
    for (int length : {0, 7, 23}) {
      Animation a(21, field, length, false, 'X');
      a.Run();
      const std::string trace = a.tracer_.trace.str();
      int heads = 0;
      for (int column = 1; column <= 80; ++column) {
        for (int row : {1, 27}) {
          const std::string head = Draw(row, column, 4);
          for (std::size_t at = trace.find(head); at != std::string::npos; at = trace.find(head, at + 1)) ++heads;
        }
      }
      EXPECT_EQ(heads, 110) << "field " << field << " length " << length;
    }
  }
}

}  // namespace
}  // namespace talav
