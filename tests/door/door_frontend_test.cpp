// The door front end in one process: a fake line with a caller's terminal
// on it (the tests' ANSI interpreter, which answers cursor position
// requests from where its cursor is, as a terminal does) and a clock of
// the test's own, which moves only when the door sleeps. So a session's
// minutes take no time, and what the caller sees is compared cell by cell
// with the console's screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "../ansi/ansi_interpreter.hpp"
#include "console/ansi/sgr_colours.hpp"
#include "console/console.hpp"
#include "console/door/door_frontend.hpp"
#include "console/program_end.hpp"

namespace talav::door {
namespace {

using namespace std::chrono_literals;
using ansi::testing::AnsiInterpreter;

struct FakeClock {
  Clock::time_point now = Clock::time_point{} + 1h;
  ClockReader Reader() {
    return [this] { return now; };
  }
};

// What the caller's terminal does with the cursor position requests.
enum class Answers { kAlways, kNever, kOnlyTheProbe };

// A caller's line and terminal. What the door sends is drawn at once,
// unless the terminal has stopped reading (its kernel still takes every
// byte). Keys are typed at moments on the fake clock; when nothing is to
// be read the door's sleep moves the clock to its deadline.
class FakeLine final : public Transport {
 public:
  FakeLine(FakeClock& clock, Answers answers, int rows = 30, int columns = 80)
      : clock_(clock), answers_(answers), screen_(rows, columns, ansi::Charset::kUtf8, ansi::PcAnsiPalette()) {}

  void TypeAt(Clock::time_point when, std::string bytes) { typing_.push_back({when, std::move(bytes)}); }
  void StopReading() { reading_ = false; }
  const AnsiInterpreter& screen() const { return screen_; }
  const std::string& sent() const { return sent_; }
  std::size_t sleeps() const { return sleeps_; }

  void WaitAndRead(std::optional<Clock::time_point> until, std::string& bytes, bool readInput, bool,
                   std::size_t most) override {
    if (readInput && input_.empty() && !typing_.empty() && (!until || typing_.front().when <= *until)) {
      clock_.now = std::max(clock_.now, typing_.front().when);
      input_ += typing_.front().bytes;
      typing_.pop_front();
    }
    if (readInput && !input_.empty()) {
      const std::size_t count = std::min(most, input_.size());
      bytes += input_.substr(0, count);
      input_.erase(0, count);
      return;
    }
    ++sleeps_;
    if (!until) throw LineClosed{LineEnd::kCarrierLost};  // a door that sleeps for ever: the test ends
    clock_.now = std::max(clock_.now, *until);
  }
  void Offer(std::string_view bytes) override {
    sent_ += bytes;
    if (!reading_) return;
    ASSERT_EQ(screen_.Feed(bytes), "");
    for (const auto& [row, column] : screen_.TakeReports()) {
      if (answers_ == Answers::kNever || (answers_ == Answers::kOnlyTheProbe && ++answered_ > 2)) continue;
      input_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "R";
    }
  }
  bool ReadyForMore() override { return true; }
  void Send(std::string_view bytes) override { Offer(bytes); }
  std::optional<WindowSize> TerminalSize() const override { return std::nullopt; }
  bool TakeResize() override { return false; }
  int EndingSignal() const override { return 0; }

 private:
  struct Typing {
    Clock::time_point when;
    std::string bytes;
  };
  FakeClock& clock_;
  Answers answers_;
  AnsiInterpreter screen_;
  std::deque<Typing> typing_;
  std::string input_;
  std::string sent_;
  bool reading_ = true;
  int answered_ = 0;
  std::size_t sleeps_ = 0;
};

struct Session {
  explicit Session(Answers answers = Answers::kAlways, DoorSettings settings = {})
      : line(clock, answers), door(line, settings, clock.Reader()), started(door.Start()), console(door, {}) {}

  // The form's field as the program draws it: a label, then the keys.
  void Draw(std::string_view text) {
    console.SetColour(14);
    console.MoveCursor(5, 10);
    console.PrintText(text);
  }

  FakeClock clock;
  FakeLine line;
  DoorFrontEnd door;
  bool started;
  Console console;
};

// The text of the caller's screen's row (from 1).
std::string ShownRow(const AnsiInterpreter& screen, int row) {
  std::string text;
  for (int column = 0; column < kColumns; ++column) text += static_cast<char>(screen.At(row - 1, column).glyph);
  return text;
}

TEST(DoorFrontEnd, AKeyInAndItsFrameOutShowTheConsolesCells) {
  Session s;
  ASSERT_TRUE(s.started);
  EXPECT_EQ(s.door.Encoding().source, EncodingSource::kCursorReport);
  s.Draw("NAME: ");
  s.line.TypeAt(s.clock.now + 2s, "K");
  EXPECT_EQ(s.console.PollKey(), "K");
  s.console.PrintText("K");
  s.console.Pause();
  EXPECT_EQ(ansi::testing::Difference(s.line.screen(), s.console.screen()), "");
  EXPECT_EQ(ShownRow(s.line.screen(), 5).substr(9, 5), "NAME:");
  EXPECT_EQ(ShownRow(s.line.screen(), 6)[0], 'K');  // each print ends its line
}

TEST(DoorFrontEnd, AnIdleCallerIsWarnedOnTheTopRowThenToldGoodbye) {
  DoorSettings settings;
  settings.idle = 2min;
  Session s(Answers::kAlways, settings);
  ASSERT_TRUE(s.started);
  s.Draw("NAME: ");
  const auto start = s.clock.now;
  // A key after the warning takes the bar down: the top row is the program's again.
  s.line.TypeAt(start + 90s, "A");
  EXPECT_EQ(s.console.PollKey(), "A");
  EXPECT_NE(s.line.sent().find(" NO KEY FOR A WHILE"), std::string::npos);
  s.console.Pause();
  EXPECT_EQ(ansi::testing::Difference(s.line.screen(), s.console.screen()), "");
  // Then nothing: the warning again a minute ahead, and the end at the limit.
  EXPECT_THROW(s.console.PollKey(), ProgramEnd);
  EXPECT_EQ(ShownRow(s.line.screen(), 1).substr(0, 19), " NO KEY FOR A WHILE");
  EXPECT_EQ(s.door.ending(), Ending::kIdle);
  EXPECT_EQ(s.clock.now, start + 90s + 2min);
  s.door.Finish();
  EXPECT_NE(s.line.sent().rfind("NO KEY FOR 2 MINUTES. GOODBYE!"), std::string::npos);
}

}  // namespace
}  // namespace talav::door
