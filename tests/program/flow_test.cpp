// Whole runs from key scripts: the menu, the form and its editor, saving
// and refusing, with the screens and files they leave.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "application/roles.hpp"
#include "harness.hpp"
#include "program/form/layout.hpp"

namespace talav {
namespace {

using testing::kApplicationFile;
using testing::ReadFile;
using testing::RowColours;
using testing::RowText;
using testing::RunScript;

// Fills field n (already selected) with `text` and moves to the next field.
std::string Answer(const std::string& text) { return "<Enter>" + text + "<Enter><Down>"; }

std::string FullForm(const std::array<std::string, 6>& answers) {
  std::string keys;
  for (const auto& a : answers) keys += Answer(a);
  return keys;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The cells of row `row`, columns from..to, as text.
std::string Cells(const Screen& screen, int row, int from, int to) {
  std::string out;
  for (int column = from; column <= to; ++column) out.push_back(static_cast<char>(screen.At(row, column).character));
  return out;
}

class FlowTest : public testing::ScratchDirectory {};

TEST_F(FlowTest, ArtistApplicationIsWrittenByteForByte) {
  const auto run =
      RunScript("<Down><Enter>" + FullForm({"XYZ", "ABC DEF", "555-0100", "VGA", "12", "2 YEARS"}) + "<Esc>");
  EXPECT_EQ(run.end.status, 0);
  const std::string expected = "ARTIST\r\nXYZ\r\nABC DEF\r\n555-0100\r\nVGA\r\n12\r\n2 YEARS\r\n";
  EXPECT_EQ(ReadFile(kApplicationFile), expected);
  EXPECT_EQ(expected.size(), 50u);
  // The closing image in text mode, the prompt over its first 11 cells.
  EXPECT_EQ(run.screen.mode, 0);
  EXPECT_EQ(RowText(run.screen, 1).substr(0, 14), "PRESS SPACENNN");
  EXPECT_EQ(RowColours(run.screen, 1).substr(0, 24),
            "0707070707070707070707"
            "2F");
  EXPECT_EQ(run.screen.cursorRow, 2);
  EXPECT_TRUE(
      run.trace.ends_with("PrintText \"12\"\nMoveCursor 16 40\nPrintText \"2 YEARS\"\n"
                          "PollKey \"<Esc>\"\nClearScreen\nSetMode 0\n"
                          "LoadScreenImage \"TALAVN.BSV\"\nPrintText \"PRESS SPACE\"\n"));
}

// The distribution site's form with four answers, the password among them,
// and the editor open on field 5 with "12" typed: the whole form as the
// screen shows it, glyphs and colours.
TEST_F(FlowTest, FormShowsLabelsBoxesAndAnswersInTheirColours) {
  const auto run = RunScript("<Up><Enter>" + Answer("SYSOP") + Answer("REAL NAME") + "<Down>" + Answer("BBS") +
                             "<Down>" + Answer("secret") + "<Up><Up><Enter>12");
  std::string rows;
  for (int row = 10; row <= 17; ++row) {
    std::string text = RowText(run.screen, row);
    text.erase(text.find_last_not_of(' ') + 1);
    rows += text + "|\n";
  }
  EXPECT_EQ(rows,
            "|\n"
            "         SYSOP ALAIS                  [SYSOP■■■■■■■■■■■■■■■■■■■]|\n"
            "         REAL NAME                    [REAL NAME■■■■■■■■■■■■■■■]|\n"
            "         VOICE NUMBER                 [■■■■■■■■■■■■■■■■■■■■■■■■]|\n"
            "         WHAT'S YOUR BOARDS NAME?     [BBS■■■■■■■■■■■■■■■■■■■■■]|\n"
            "         WHAT'S YOUR BOARDS#?         [12■■■■■■■■■■■■■■■■■■■■■■]|\n"
            "         NEW USER PASSWORD (IF USED)  [******■■■■■■■■■■■■■■■■■■]|\n"
            "|\n");
  // Label 5 bright white, the others light grey; box 5 light red, the
  // others red; answers dark grey; the rest of the screen black.
  auto colours = [&run](int row) {
    const std::string hex = RowColours(run.screen, row);
    return hex.substr(18, 2) + hex.substr(76, 2) + hex.substr(78, 2) + hex.substr(126, 2) + hex.substr(128, 2);
  };
  EXPECT_EQ(colours(14),
            "07"
            "04"
            "08"
            "04"
            "00");
  EXPECT_EQ(colours(15),
            "0F"
            "0C"
            "08"
            "0C"
            "00");
  EXPECT_EQ(colours(16),
            "07"
            "04"
            "08"
            "04"
            "00");
  EXPECT_EQ(RowColours(run.screen, 10), std::string(160, '0'));
}

// The count of questions, from the application record, everywhere: each
// role's form has a field on its row for each question and none beyond,
// and its saved application a line for each answer after the header.
TEST_F(FlowTest, EveryRoleAsksEachQuestionOnItsRowAndSavesEachAsALine) {
  struct Case {
    const char* keys;
    int code;
  };
  for (const Case& c : {Case{"<Enter>", 21}, Case{"<Down><Enter>", 22}, Case{"<Up><Enter>", 23}}) {
    const Role& role = *RoleOfCode(c.code);
    std::string keys = c.keys;
    std::string expected = std::string(role.name) + "\r\n";
    for (int n = 1; n <= kQuestionCount; ++n) {
      keys += Answer("A" + std::to_string(n));
      expected += "A" + std::to_string(n) + "\r\n";
    }
    const auto form = RunScript(keys);
    for (int n = 1; n <= kQuestionCount; ++n) {
      EXPECT_EQ(RowText(form.screen, layout::RowOf(n)).substr(9, 29), role.labels[n - 1]) << role.name << " " << n;
    }
    EXPECT_EQ(RowText(form.screen, layout::RowOf(0)), std::string(kColumns, ' ')) << role.name;
    EXPECT_EQ(RowText(form.screen, layout::RowOf(kQuestionCount + 1)), std::string(kColumns, ' ')) << role.name;
    RunScript(keys + "<Esc>");
    EXPECT_EQ(ReadFile(kApplicationFile), expected) << role.name;
    EXPECT_EQ(Count(expected, "\r\n"), kApplicationLineCount);
  }
}

TEST_F(FlowTest, ProgrammerHeaderAndTwoSavesKeepOnlyTheSecond) {
  RunScript("<Enter>" + FullForm({"A", "B", "C", "D", "E", "F"}) + "<Esc> " + "<Enter>" +
            FullForm({"1", "2", "3", "4", "5", "6"}) + "<Esc>");
  EXPECT_EQ(ReadFile(kApplicationFile), "PROGRAMMER\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
}

// A front end that reports sessions learns what became of the applications.
TEST_F(FlowTest, TheRunsEndTellsHowManyApplicationsWereSavedAndRefused) {
  const testing::RunResult result = RunScript(
      "<Enter><Esc> " /* refused */ "<Enter>" + FullForm({"A", "B", "C", "D", "E", "F"}) +
      "<Esc> " /* saved */ "<Esc>");
  EXPECT_EQ(result.end.applicationsSaved, 1);
  EXPECT_EQ(result.end.applicationsRefused, 1);
  EXPECT_EQ(result.end.status, 0);
}

TEST_F(FlowTest, DistributionSiteMayLeaveThePasswordEmpty) {
  const auto run = RunScript("<Up><Enter>" + FullForm({"SYSOP", "REAL", "555", "BOARD", "1-555", ""}) + "<Esc>");
  EXPECT_EQ(ReadFile(kApplicationFile), "DIST SITE\r\nSYSOP\r\nREAL\r\n555\r\nBOARD\r\n1-555\r\n\r\n");
  EXPECT_EQ(RowText(run.screen, 1).substr(0, 16), "PRESS SPACEDDDDD");  // the site's own closing image
}

TEST_F(FlowTest, PasswordIsShownMaskedAndStoredAsTyped) {
  const std::string fields = FullForm({"S", "R", "V", "B", "N", "pw"});
  const auto masked = RunScript("<Up><Enter>" + fields.substr(0, fields.size() - std::string("<Enter><Down>").size()));
  EXPECT_EQ(Cells(masked.screen, 16, 40, 43), std::string("**") + "\xFE\xFE");
  const auto saved = RunScript("<Up><Enter>" + fields + "<Esc>");
  EXPECT_TRUE(ReadFile(kApplicationFile).ends_with("N\r\npw\r\n"));
}

TEST_F(FlowTest, ProgrammersAndArtistsShowTheSixthAnswer) {
  const auto run = RunScript("<Enter><Up><Enter>pw<Enter>");
  EXPECT_EQ(Cells(run.screen, 16, 40, 42), "pw\xFE");
}

TEST_F(FlowTest, IncompleteFormsAreRefusedAndLeaveTheFileAlone) {
  std::ofstream(kApplicationFile, std::ios::binary) << "OLD";
  struct Case {
    std::string menu;
    std::array<std::string, 6> answers;
  };
  for (const Case& c : {Case{"", {"A", "B", "C", "D", "E", ""}}, Case{"<Down>", {"", "B", "C", "D", "E", "F"}},
                        Case{"<Up>", {"A", "B", "", "D", "E", "F"}}, Case{"<Up>", {"", "", "", "", "", ""}}}) {
    const auto run = RunScript(c.menu + "<Enter>" + FullForm(c.answers) + "<Esc>");
    EXPECT_EQ(ReadFile(kApplicationFile), "OLD");
    EXPECT_EQ(run.screen.mode, 12);
    EXPECT_EQ(RowText(run.screen, 1).substr(0, 42), "FORM NOT COMPLETE, INFORMATION, NOT SAVED ");
    EXPECT_EQ(RowText(run.screen, 2).substr(0, 12), "PRESS SPACE ");
    EXPECT_EQ(RowColours(run.screen, 2).substr(0, 24), "080808080808080808080800");
    EXPECT_EQ(RowText(run.screen, 11), std::string(80, ' '));  // the form is gone
    EXPECT_EQ(run.screen.cursorRow, 3);
  }
}

TEST_F(FlowTest, RefusalWritesNoFileWhereThereWasNone) {
  RunScript("<Enter><Esc> ");
  EXPECT_FALSE(std::filesystem::exists(kApplicationFile));
}

TEST_F(FlowTest, AnswersOfSpacesAndHighBytesAreWrittenUnchanged) {
  RunScript("<Enter>" + FullForm({"  ", "Å", "ÿ⌂", "D", "E", "F"}) + "<Esc>");
  EXPECT_EQ(ReadFile(kApplicationFile), "PROGRAMMER\r\n  \r\n\x8F\r\n\x98\x7F\r\nD\r\nE\r\nF\r\n");
}

TEST_F(FlowTest, ClosingAndRefusalScreensWaitForTheSpaceBarOnly) {
  const std::string others = "<Enter><Esc>x<Up><Down><F1><BS>";
  const auto refused = RunScript("<Enter><Esc>" + others);
  EXPECT_EQ(RowText(refused.screen, 1).substr(0, 17), "FORM NOT COMPLETE");
  const auto saved = RunScript("<Enter>" + FullForm({"A", "B", "C", "D", "E", "F"}) + "<Esc>" + others);
  EXPECT_EQ(RowText(saved.screen, 1).substr(0, 11), "PRESS SPACE");
  // The space returns to the menu, which loads the title and marks row 21.
  const auto back = RunScript("<Enter><Esc>" + others + " ");
  EXPECT_EQ(back.screen.mode, 0);
  EXPECT_EQ(RowText(back.screen, 21).substr(19, 3), "■");
  EXPECT_EQ(RowText(back.screen, 1).substr(0, 3), "TTT");
}

TEST_F(FlowTest, NextFormStartsOnFieldOneWithEveryAnswerEmpty) {
  for (const std::string& leave : {std::string("<Esc> "), FullForm({"A", "B", "C", "D", "E", "F"}) + "<Esc> "}) {
    const auto run = RunScript("<Enter>" + Answer("OLD") + leave + "<Enter>");
    for (int row = 11; row <= 16; ++row) {
      EXPECT_EQ(Cells(run.screen, row, 39, 64), "[" + std::string(24, '\xFE') + "]") << row;
    }
    EXPECT_EQ(RowColours(run.screen, 11).substr(18, 2), "0F");  // field 1's label bright white
  }
}

TEST_F(FlowTest, StartLoadsTheTitleTwiceAndDrawsTheMarker) {
  const auto run = RunScript("<Esc>");
  EXPECT_EQ(run.trace,
            "ClearScreen\nLoadScreenImage \"TALAV.BSV\"\nSetMode 0\nLoadScreenImage \"TALAV.BSV\"\n"
            "MoveCursor 21 20\nPrintText \" \"\nMoveCursor 22 20\nPrintText \" \"\n"
            "MoveCursor 23 20\nPrintText \" \"\nSetColour 4\nMoveCursor 21 20\nPrintText \"<xFE>\"\n"
            "PollKey \"<Esc>\"\nEndProgram\n");
  EXPECT_EQ(run.end.status, 0);
  EXPECT_EQ(RowColours(run.screen, 21).substr(38, 2), "04");
  EXPECT_EQ(RowText(run.screen, 21).substr(0, 19), std::string(19, 'T'));
}

TEST_F(FlowTest, ArrowsMoveTheMarkerWithWrapAround) {
  struct Case {
    std::string keys;
    int row;
  };
  for (const Case& c : {Case{"<Up>", 23}, Case{"<Up><Up>", 22}, Case{"<Down>", 22}, Case{"<Up><Down>", 21},
                        Case{"<Down><Down><Down>", 21}, Case{"<Down><Left>", 21}, Case{"<Up>P", 21},
                        Case{"<Up><F1>", 21}, Case{"<Up><Right>", 21}}) {
    const auto run = RunScript(c.keys);
    for (int row = 21; row <= 23; ++row) {
      EXPECT_EQ(RowText(run.screen, row).substr(19, row == c.row ? 3 : 1), row == c.row ? "■" : " ")
          << c.keys << " row " << row;
    }
  }
  // Any other key starts a new pass, which loads the title again.
  EXPECT_EQ(Count(RunScript("<Up>x<Left>").trace, "LoadScreenImage"), 4);
}

TEST_F(FlowTest, FormSelectionWrapsAndOtherKeysChangeNothing) {
  const auto up = RunScript("<Enter><Up>");
  EXPECT_EQ(RowColours(up.screen, 16).substr(18, 2), "0F");
  EXPECT_EQ(RowColours(up.screen, 11).substr(18, 2), "07");
  const auto around = RunScript("<Enter><Up><Down>");
  EXPECT_EQ(RowColours(around.screen, 11).substr(18, 2), "0F");
  const auto idle = RunScript("<Enter>");
  const auto others = RunScript("<Enter>HP5 <BS><Tab><Left><Right><F1><Home>");
  EXPECT_EQ(others.screen.cells, idle.screen.cells);
  // Every key is followed by a complete redraw: labels, boxes, answers.
  EXPECT_EQ(Count(others.trace, "PrintText \"USER ALAIS"), 11);
}

TEST_F(FlowTest, EditorOpensEmptyWithALightRedBox) {
  const auto run = RunScript("<Enter>" + Answer("OLD") + "<Up><Enter>");
  EXPECT_EQ(Cells(run.screen, 11, 39, 42), "[\xFE\xFE\xFE");
  EXPECT_EQ(RowColours(run.screen, 11).substr(76, 2), "0C");
  EXPECT_EQ(RowColours(run.screen, 12).substr(76, 2), "04");
  // Enter straight away empties the answer.
  const auto emptied = RunScript("<Enter>" + FullForm({"A", "B", "C", "D", "E", "F"}) + "<Down><Enter><Enter><Esc>");
  EXPECT_FALSE(std::filesystem::exists(kApplicationFile));
  EXPECT_EQ(RowText(emptied.screen, 1).substr(0, 4), "FORM");
}

struct EditorCase {
  const char* name;
  std::string keys;    // typed into field 1 before Enter
  std::string answer;  // field 1's answer afterwards
  int animations;      // keystrokes announced by the comets
};
void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

class EditorKeys : public FlowTest, public ::testing::WithParamInterface<EditorCase> {};

TEST_P(EditorKeys, StoreAndAnimate) {
  const EditorCase& c = GetParam();
  const auto run = RunScript("<Enter><Enter>" + c.keys + "<Enter><Up><Enter><Enter>");
  // The editor's first redraw after Enter on field 6 shows field 1's answer.
  EXPECT_EQ(Cells(run.screen, 11, 40, 39 + static_cast<int>(c.answer.size())), c.answer);
  EXPECT_EQ(run.screen.At(11, 40 + static_cast<int>(c.answer.size())).character, c.answer.size() == 24 ? ']' : 0xFE);
  // Every animation starts with comet 1's red head at row 1, column 1.
  const int animations = Count(run.trace, "SetColour 4\nMoveCursor 1 1\n");
  EXPECT_EQ(animations, c.animations);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, EditorKeys,
    ::testing::Values(EditorCase{"TypedText", "abc", "abc", 3}, EditorCase{"SpaceIsStoredNotAnimated", "a b", "a b", 2},
                      EditorCase{"TwentyFifthCharacterIsIgnored", std::string(25, 'x'), std::string(24, 'x'), 24},
                      EditorCase{"BackspaceMakesRoomForOneMore", std::string(24, 'x') + "<BS>yz",
                                 std::string(23, 'x') + "y", 25},
                      EditorCase{"BackspaceOnEmptyChangesNothing", "<BS><BS>a", "a", 1},
                      EditorCase{"EscEmptiesTheText", "abc<Esc>d", "d", 4},
                      EditorCase{"ArrowsAndControlsAreIgnored", "<Up>a<Down><Tab><x01><F1>b<Left>", "ab", 2},
                      EditorCase{"HighAndDeleteBytesAreAnimated", "<xFF><x7F>", "\xFF\x7F", 2}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace talav
