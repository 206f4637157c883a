// The door's view on the tests' own ANSI terminal: frames are differences
// that bring the caller's screen to the console's, the warning bar is a
// layer over the top row that leaves the program's cells as they were,
// the too-small notice is shown once and the form whole after it, and a
// request for an answer never lands on the top row.
#include "frontends/door/door_view.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ansi_interpreter.hpp"
#include "kit/ansi/sgr_colours.hpp"

namespace talav::door {
namespace {

using ansi::testing::AnsiInterpreter;
using ansi::testing::Difference;

// A graphics-mode screen with a few cells drawn, all marked changed.
Screen FormScreen() {
  Screen screen;
  screen.mode = kGraphicsMode;
  screen.rows = 30;
  for (auto& cell : screen.cells) cell = Cell{' ', 0};
  for (int column = 10; column < 20; ++column) screen.At(5, column) = Cell{'N', 14};
  screen.At(1, 1) = Cell{'T', 15};
  screen.changed.set();
  screen.modeChanged = true;
  return screen;
}

struct Viewed {
  explicit Viewed(ansi::Charset charset = ansi::Charset::kUtf8, bool boardCaller = false)
      : view(charset, boardCaller), far(30, kColumns, charset, ansi::PcAnsiPalette()) {}
  // What the caller's screen gets of the next frame.
  std::string Show(Screen& screen) {
    view.Take(screen);
    screen.changed.reset();
    screen.modeChanged = false;
    if (!view.Waiting()) return "";
    const std::string bytes = view.Frame(screen);
    EXPECT_EQ(far.Feed(bytes), "");
    return bytes;
  }
  DoorView view;
  AnsiInterpreter far;
};

TEST(DoorView, AFrameIsTheDifferenceAndBringsTheCallersScreenToTheConsoles) {
  Viewed v;
  Screen screen = FormScreen();
  const std::string whole = v.Show(screen);
  EXPECT_EQ(Difference(v.far, screen), "");
  EXPECT_FALSE(v.view.Waiting());
  screen.At(5, 12) = Cell{'X', 12};
  screen.changed.set(Screen::Index(5, 12));
  const std::string one = v.Show(screen);
  EXPECT_EQ(Difference(v.far, screen), "");
  EXPECT_LT(one.size(), 32u);  // a move, a colour and a glyph, not the screen
  EXPECT_LT(one.size(), whole.size());
}

TEST(DoorView, TheWarningBarIsALayerOverTheTopRow) {
  Viewed v;
  Screen screen = FormScreen();
  v.Show(screen);
  v.view.Warn(LimitKind::kIdle, screen);
  ASSERT_TRUE(v.view.Waiting());
  EXPECT_EQ(v.far.Feed(v.view.Frame(screen)), "");
  std::string top;
  for (int column = 0; column < 19; ++column) top += static_cast<char>(v.far.At(0, column).glyph);
  EXPECT_EQ(top, " NO KEY FOR A WHILE");
  EXPECT_EQ(screen.At(1, 1).character, 'T');  // the program's cells stay the program's
  // Changes under the bar keep it; taken down, the top row is the program's again.
  screen.At(5, 30) = Cell{'Y', 12};
  screen.changed.set(Screen::Index(5, 30));
  v.Show(screen);
  EXPECT_EQ(v.far.At(0, 1).glyph, 'N');
  v.view.TakeWarningDown();
  v.Show(screen);
  EXPECT_EQ(Difference(v.far, screen), "");
}

TEST(DoorView, TheTooSmallNoticeIsShownOnceAndTheFormWholeAfterIt) {
  for (const bool boardCaller : {false, true}) {
    Viewed v(ansi::Charset::kCp437, boardCaller);
    Screen screen = FormScreen();
    v.Show(screen);
    const auto notice = v.view.Notice(30, WindowSize{80, 25});
    ASSERT_TRUE(notice.has_value());
    EXPECT_NE(notice->find("THIS FORM NEEDS AN 80x30 SCREEN"), std::string::npos);
    EXPECT_NE(notice->find("YOURS IS 80x25."), std::string::npos);
    EXPECT_NE(notice->find(boardCaller ? "GO BACK TO THE BOARD" : "TO HANG UP"), std::string::npos);
    EXPECT_TRUE(v.view.NoticeShown());
    EXPECT_FALSE(v.view.Notice(30, WindowSize{80, 24}).has_value());  // on show already
    EXPECT_FALSE(v.view.Waiting());
    EXPECT_EQ(v.far.Feed(*notice), "");
    // The screen fits again: the next frame draws every cell, changed or not.
    Screen unchanged = screen;
    unchanged.changed.reset();
    unchanged.modeChanged = false;
    v.view.Take(unchanged);
    ASSERT_TRUE(v.view.Waiting());
    EXPECT_EQ(v.far.Feed(v.view.Frame(unchanged)), "");
    EXPECT_EQ(Difference(v.far, unchanged), "");
  }
}

TEST(DoorView, ARequestNeverLandsOnTheTopRow) {
  Viewed v;
  Screen screen = FormScreen();
  screen.cursorRow = 1;
  v.Show(screen);
  const std::string request = v.view.Request();
  EXPECT_EQ(request.substr(request.size() - 4), "\x1b[6n");
  EXPECT_EQ(v.far.Feed(request), "");
  const auto reports = v.far.TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_GT(reports[0].first, 1);
}

TEST(DoorView, TextIsTheCallersEncodingAndAChangeOfItDrawsAgain) {
  DoorView view(ansi::Charset::kCp437, false);
  EXPECT_EQ(view.Text("\x8f"), "\x8f");
  EXPECT_FALSE(view.UseCharset(ansi::Charset::kCp437));
  EXPECT_TRUE(view.UseCharset(ansi::Charset::kUtf8));
  EXPECT_EQ(view.Text("T\x8fL\x8f"
                      "V"),
            "T\xc3\x85L\xc3\x85V");  // TÅLÅV
}

}  // namespace
}  // namespace talav::door
