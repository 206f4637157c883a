// The door front end in one process: a fake line with a caller's terminal
// on it (the tests' ANSI interpreter, which answers cursor position
// requests from where its cursor is, as a terminal does) and a clock of
// the test's own, which moves only when the door sleeps. So a session's
// minutes take no time, and what the caller sees is compared cell by cell
// with the console's screen.
#include "frontends/door/door_frontend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "ansi_interpreter.hpp"
#include "console/console.hpp"
#include "console/program_end.hpp"
#include "kit/ansi/door_sequences.hpp"
#include "kit/ansi/sgr_colours.hpp"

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

// The data of what a telnet door sends: its commands (IAC and the option,
// or a subnegotiation) taken out, IAC IAC the byte 0xFF.
std::string WithoutTelnet(std::string_view bytes) {
  std::string data;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) != 0xFF) {
      data += bytes[i];
    } else if (i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == 0xFF) {
      data += bytes[++i];
    } else if (i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == 0xFA) {
      i = bytes.find("\xff\xf0", i);  // to the end of the subnegotiation
      i = i == std::string_view::npos ? bytes.size() : i + 1;
    } else {
      i += 2;
    }
  }
  return data;
}

// How the caller's terminal answers cursor position requests.
struct Answering {
  const char* name;
  bool answers = true;
  int copies = 1;                      // 2: every answer twice
  std::chrono::milliseconds delay{0};  // from the request to its answer
  std::string garbage;                 // sent before each answer
  Pacing pacing = Pacing::kAnswers;    // how the door paces such a terminal once started
  bool marks = false;                  // its telnet client returns timing marks, after `delay`
};
void PrintTo(const Answering& a, std::ostream* os) { *os << a.name; }

const Answering kAtOnce{"AtOnce", true, 1, std::chrono::milliseconds(0), "", Pacing::kAnswers};

// A caller's line and terminal. What the door sends is drawn at once,
// unless the terminal has stopped reading (its kernel still takes every
// byte). Keys are typed, and answers come, at moments on the fake clock;
// when nothing is to be read the door's sleep moves the clock to its
// deadline.
class FakeLine final : public Transport {
 public:
  FakeLine(FakeClock& clock, Answering answering, bool telnet = false, int rows = 30, int columns = 80,
           ansi::Charset charset = ansi::Charset::kUtf8)
      : clock_(clock),
        answering_(std::move(answering)),
        telnet_(telnet),
        screen_(rows, columns, charset, ansi::PcAnsiPalette()) {}

  void TypeAt(Clock::time_point when, std::string bytes) {
    auto place = std::upper_bound(coming_.begin(), coming_.end(), when,
                                  [](Clock::time_point t, const Coming& c) { return t < c.when; });
    coming_.insert(place, Coming{when, std::move(bytes)});
  }
  // From now on the terminal shows nothing and answers nothing; its kernel
  // still takes every byte.
  void StopReading() {
    reading_ = false;
    unread_ = sent_.size();
  }
  // The terminal reads again, all that came meanwhile, answering none of
  // it (a line without telnet).
  void ResumeReading() {
    reading_ = true;
    ASSERT_EQ(screen_.Feed(sent_.substr(unread_)), "");
    screen_.TakeReports();
  }
  // What came while the terminal did not read.
  std::size_t Unread() const { return reading_ ? 0 : sent_.size() - unread_; }
  // From now on the caller's side takes nothing: what is sent stays in
  // the kernel's queue.
  void StopTaking() {
    reading_ = false;
    taking_ = false;
  }
  // How often the kernel's queue was asked.
  std::size_t QueueAsks() const { return queueAsks_; }
  // Each read takes at most `most` bytes: 1 meets every split point; a
  // command's length is a client that sends each in a packet of its own.
  void ReadsOfAtMost(std::size_t most) { mostPerRead_ = most; }
  const AnsiInterpreter& screen() const { return screen_; }
  // The caller switches the terminal to another size, and tells nobody.
  void Resize(int rows, int columns) {
    screen_ = AnsiInterpreter(rows, columns, screen_.charset(), ansi::PcAnsiPalette());
  }
  // From now on the terminal takes the line's resize requests, as PuTTY does.
  void TakeResizes() { takesResizes_ = true; }
  const std::string& sent() const { return sent_; }
  // The sizes of the reads that took bytes, in order.
  const std::vector<std::size_t>& reads() const { return reads_; }
  std::size_t Requests() const { return requests_; }
  std::size_t Offers() const { return offers_; }

  void WaitAndRead(std::optional<Clock::time_point> until, std::string& bytes, bool readInput, bool,
                   std::size_t most) override {
    if (readInput && input_.empty() && !coming_.empty() && (!until || coming_.front().when <= *until)) {
      clock_.now = std::max(clock_.now, coming_.front().when);
      input_ += coming_.front().bytes;
      coming_.pop_front();
    }
    if (readInput && !input_.empty()) {
      const std::size_t count = std::min({most, input_.size(), mostPerRead_});
      bytes += input_.substr(0, count);
      input_.erase(0, count);
      reads_.push_back(count);
      return;
    }
    if (!until) throw LineClosed{LineEnd::kCarrierLost};  // a door that sleeps for ever: the test ends
    clock_.now = std::max(clock_.now, *until);
  }
  void Offer(std::string_view bytes) override {
    ++offers_;
    sent_ += bytes;
    if (!taking_) queued_ += bytes.size();
    if (!reading_) return;
    if (telnet_ && answering_.marks) ReturnMarks(bytes);
    ASSERT_EQ(screen_.Feed(telnet_ ? WithoutTelnet(bytes) : std::string(bytes)), "");
    for (const auto& [rows, columns] : screen_.TakeResizes()) {
      if (takesResizes_) Resize(rows, columns);
    }
    for (const auto& [row, column] : screen_.TakeReports()) {
      ++requests_;
      if (!answering_.answers) continue;
      const std::string answer = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "R";
      for (int copy = 0; copy < answering_.copies; ++copy)
        TypeAt(clock_.now + answering_.delay, answering_.garbage + answer);
    }
  }
  std::size_t Pending() const override { return 0; }
  std::optional<int> KernelQueue() const override {
    ++queueAsks_;
    return static_cast<int>(queued_);
  }
  bool QueueShort() override { return KernelQueue() <= Pacer::kShortQueue; }
  bool WakesWhenShort() const override { return false; }
  void Send(std::string_view bytes, std::chrono::milliseconds) override { Offer(bytes); }
  std::optional<WindowSize> TerminalSize() const override { return std::nullopt; }
  bool TakeResize() override { return false; }
  int EndingSignal() const override { return 0; }

 private:
  struct Coming {
    Clock::time_point when;
    std::string bytes;
  };
  void ReturnMarks(std::string_view bytes) {
    const std::string request = "\xff\xfd\x06";  // IAC DO TIMING-MARK
    for (auto at = bytes.find(request); at != std::string_view::npos; at = bytes.find(request, at + 1))
      TypeAt(clock_.now + answering_.delay, "\xff\xfb\x06");
  }

  FakeClock& clock_;
  Answering answering_;
  bool telnet_;  // the door speaks telnet: its commands are not for the screen
  AnsiInterpreter screen_;
  std::deque<Coming> coming_;  // in order of time
  std::string input_;
  std::string sent_;
  bool reading_ = true;
  std::size_t unread_ = 0;  // where in sent_ the terminal stopped reading
  bool takesResizes_ = false;
  bool taking_ = true;
  std::size_t queued_ = 0;  // held in the kernel's queue
  mutable std::size_t queueAsks_ = 0;
  std::vector<std::size_t> reads_;
  std::size_t mostPerRead_ = Transport::kLongestRead;
  std::size_t requests_ = 0;
  std::size_t offers_ = 0;
};

struct Session {
  explicit Session(Answering answering = kAtOnce, DoorSettings settings = {}, int rows = 30)
      : line(clock, std::move(answering), settings.telnet, rows, kColumns,
             settings.charset.value_or(ansi::Charset::kUtf8)),
        door(line, settings, clock.Reader()),
        started(door.Start()),
        console(door, {}) {}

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

// SyncTERM opens at 80x25: its caller sees the notice. Switched to 80x30,
// the terminal tells nobody (a board passes no size on), so the door asks
// it again, at a key and every few seconds, and draws the form once the
// answer says it fits.
TEST(DoorFrontEnd, ATerminalSwitchedToThirtyRowsIsAskedAgainAndGetsTheForm) {
  for (const bool byKey : {true, false}) {
    DoorSettings settings;
    settings.dropFile = true;
    settings.charset = ansi::Charset::kCp437;
    Session s(kAtOnce, settings, 25);
    ASSERT_TRUE(s.started);
    s.console.SetMode(12);
    s.Draw("NAME: ");
    s.line.TypeAt(s.clock.now + 1s, "a");
    EXPECT_EQ(s.console.PollKey(), "a");
    ASSERT_EQ(ShownRow(s.line.screen(), 1).substr(0, 31), "THIS FORM NEEDS AN 80x30 SCREEN") << byKey;
    const auto asked = s.line.Requests();
    s.line.Resize(30, 80);
    const auto switched = s.clock.now;
    s.line.TypeAt(switched + (byKey ? 500ms : 10s), "b");
    EXPECT_EQ(s.console.PollKey(), "b");
    s.console.Pause();
    EXPECT_EQ(ansi::testing::Difference(s.line.screen(), s.console.screen()), "") << byKey;
    EXPECT_GT(s.line.Requests(), asked) << byKey;
    // No key: asked again within the recheck, not in a loop.
    if (!byKey) {
      EXPECT_LE(s.line.Requests() - asked, 10 / kSizeRecheck.count() + 2);
    }
  }
}

// A terminal that takes the line's resize requests (PuTTY, xterm where
// allowed) is asked for the rows it lacks with the notice, gets the form
// without a key, and is given its own size back at the end.
TEST(DoorFrontEnd, ATerminalThatCanBeResizedIsAskedForThirtyRowsAndGivenItsSizeBack) {
  DoorSettings settings;
  settings.dropFile = true;
  settings.charset = ansi::Charset::kCp437;
  Session s(kAtOnce, settings, 25);
  ASSERT_TRUE(s.started);
  s.line.TakeResizes();
  s.console.SetMode(12);
  s.Draw("NAME: ");
  s.line.TypeAt(s.clock.now + 5s, "a");
  EXPECT_EQ(s.console.PollKey(), "a");
  s.console.Pause();
  EXPECT_NE(s.line.sent().find("\x1b[8;30;80t"), std::string::npos);
  EXPECT_EQ(ansi::testing::Difference(s.line.screen(), s.console.screen()), "");
  s.door.Finish();
  const std::size_t back = s.line.sent().rfind("\x1b[8;25;80t");
  ASSERT_NE(back, std::string::npos);
  EXPECT_GT(s.line.sent().rfind(ansi::kGiveBack), back);  // resized back, then cleared
}

TEST(DoorFrontEnd, AnIdleCallerIsWarnedOnTheTopRowThenToldGoodbye) {
  DoorSettings settings;
  settings.idle = 2min;
  // A terminal that answers nothing, so the frames go as fast as the line takes them.
  Session s({"Never", false, 1, std::chrono::milliseconds(0), "", Pacing::kKernel}, settings);
  ASSERT_TRUE(s.started);
  for (int row = 1; row <= 24; ++row) {  // a screen full of colours, as the title's is
    for (int column = 1; column <= 79; column += 2) {
      s.console.MoveCursor(row, column);
      s.console.SetColour(1 + (row + column) % 15);
      s.console.PrintText("#");
    }
  }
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

// --minutes: a caller who keeps typing is warned and told goodbye at the
// session's limit, with no drop file (as inetd starts one) and with one
// that gives more; a drop file that gives less ends the session first.
TEST(DoorFrontEnd, TheSessionsLimitEndsACallerWhoKeepsTyping) {
  struct Case {
    std::optional<std::chrono::seconds> timeLeft;
    std::chrono::seconds end;
  };
  for (const Case& c : {Case{std::nullopt, 3min}, Case{1h, 3min}, Case{100s, 100s}}) {
    DoorSettings settings;
    settings.dropFile = c.timeLeft.has_value();
    settings.timeLeft = c.timeLeft;
    settings.sessionLimit = 3min;
    Session s({"Never", false, 1, std::chrono::milliseconds(0), "", Pacing::kKernel}, settings);
    ASSERT_TRUE(s.started);
    const auto start = FakeClock{}.now;  // the session's, before the start waited for a size
    for (auto at = 20s; at < c.end; at += 20s) {
      s.line.TypeAt(start + at, "A");
      EXPECT_EQ(s.console.PollKey(), "A") << at.count();
    }
    EXPECT_EQ(ShownRow(s.line.screen(), 1).substr(0, 45), " ONE MINUTE OF YOUR TIME ON THE BOARD IS LEFT");
    EXPECT_THROW(s.console.PollKey(), ProgramEnd);
    EXPECT_EQ(s.door.ending(), Ending::kTimeUp);
    EXPECT_EQ(s.clock.now, start + c.end);
    s.door.Finish();
    EXPECT_NE(s.line.sent().rfind("YOUR TIME ON THE BOARD IS UP. GOODBYE!"), std::string::npos);
  }
}

// A terminal that answers is paced by its answers, and one that does not,
// behind a telnet client that returns timing marks, by the marks: the
// next frame waits for the last one's, so an animation on a slow line
// skips frames instead of queueing them, and the caller still ends on the
// latest screen.
class SlowAnswers : public ::testing::TestWithParam<Answering> {};

TEST_P(SlowAnswers, FramesWaitForTheLastOnesAnswer) {
  DoorSettings settings;
  settings.telnet = true;
  Session s(GetParam(), settings);
  ASSERT_TRUE(s.started);
  EXPECT_EQ(s.door.pacing(), GetParam().pacing);
  const std::size_t before = s.line.Offers();
  const auto start = s.clock.now;
  for (int step = 0; step < 40; ++step) {
    s.console.MoveCursor(10, 1 + step);
    s.console.PrintText(std::string(1, static_cast<char>('A' + step % 26)));
    s.console.Pause();
  }
  const std::size_t frames = s.line.Offers() - before;
  const auto tenths = (s.clock.now - start) / std::chrono::milliseconds(100);
  EXPECT_LE(static_cast<long>(frames), tenths + 1);
  EXPECT_LT(frames, 40u);  // frames were skipped
  s.line.TypeAt(s.clock.now + 1s, "K");
  EXPECT_EQ(s.console.PollKey(), "K");
  EXPECT_EQ(ansi::testing::Difference(s.line.screen(), s.console.screen()), "");
}

INSTANTIATE_TEST_SUITE_P(DoorFrontEnd, SlowAnswers,
                         ::testing::Values(Answering{"Terminal", true, 1, std::chrono::milliseconds(100), "",
                                                     Pacing::kAnswers},
                                           Answering{"TimingMarks", false, 1, std::chrono::milliseconds(100), "",
                                                     Pacing::kTimingMarks, true},
                                           Answering{"BothPreferTheTerminal", true, 1, std::chrono::milliseconds(100),
                                                     "", Pacing::kAnswers, true}),
                         [](const auto& each) { return std::string(each.param.name); });

class AnswersOfEveryKind : public ::testing::TestWithParam<Answering> {};

// Keys typed among the answers, each read a byte at a time: no answer
// becomes a key or a size, no key is lost or reordered, and the caller
// ends on the console's screen.
TEST_P(AnswersOfEveryKind, LoseNoKeyAndEndOnTheRightScreen) {
  Session s(GetParam());
  s.line.ReadsOfAtMost(1);
  ASSERT_TRUE(s.started);
  EXPECT_EQ(s.door.pacing(), GetParam().pacing);
  const std::string typed = "HELLOWORLD";
  for (std::size_t i = 0; i < typed.size(); ++i) {
    s.line.TypeAt(s.clock.now + std::chrono::milliseconds(35 * static_cast<int>(i)), typed.substr(i, 1));
  }
  std::string got;
  while (got.size() < typed.size()) {
    const KeyText key = s.console.PollKey();
    got += key;
    s.console.MoveCursor(5, static_cast<int>(got.size()));
    s.console.PrintText(key);
    s.console.Pause();
    s.console.Pause();
  }
  EXPECT_EQ(got, typed);
  s.line.TypeAt(s.clock.now + 5s, "Z");
  EXPECT_EQ(s.console.PollKey(), "Z");
  EXPECT_EQ(ansi::testing::Difference(s.line.screen(), s.console.screen()), "");
  EXPECT_EQ(s.line.sent().find("THIS FORM NEEDS"), std::string::npos);
  // A terminal that answers is paced by its answers in the end, however late they came.
  EXPECT_EQ(s.door.pacing(), GetParam().answers ? Pacing::kAnswers : Pacing::kKernel);
}

INSTANTIATE_TEST_SUITE_P(
    DoorFrontEnd, AnswersOfEveryKind,
    ::testing::Values(kAtOnce, Answering{"Late", true, 1, std::chrono::milliseconds(2000), "", Pacing::kKernel},
                      Answering{"Never", false, 1, std::chrono::milliseconds(0), "", Pacing::kKernel},
                      Answering{"Twice", true, 2, std::chrono::milliseconds(20), "", Pacing::kAnswers},
                      Answering{"Garbage", true, 1, std::chrono::milliseconds(20),
                                "\x1b[99;99;99R\x1b[;R\x1b[0;0R\x1b[99999;1R\x1b[12;R\x1b[3;4;R", Pacing::kAnswers}),
    [](const auto& each) { return std::string(each.param.name); });

// A terminal that answered (or a client that returned marks) and then
// stops reading, while its kernel takes every byte and the caller keeps
// typing, is let go the longest stall after the answer it first owed, and
// is sent about one frame meanwhile.
class StopsAnswering : public ::testing::TestWithParam<Answering> {};

TEST_P(StopsAnswering, IsLetGoOnTime) {
  DoorSettings settings;
  settings.telnet = GetParam().marks;
  Session s(GetParam(), settings);
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.door.pacing(), GetParam().pacing);
  s.Draw("NAME: ");
  s.console.Pause();
  const auto stopped = s.clock.now;
  const std::size_t sentBefore = s.line.sent().size();
  s.line.StopReading();
  for (int i = 1; i <= 30; ++i) s.line.TypeAt(stopped + std::chrono::seconds(10 * i), "A");
  EXPECT_THROW(
      for (;;) {
        s.console.PrintText(s.console.PollKey());
        s.console.Pause();
      },
      ProgramEnd);
  EXPECT_EQ(s.door.ending(), Ending::kStalled);
  EXPECT_EQ(s.clock.now, stopped + 10s + kLongestStall);
  EXPECT_LT(s.line.sent().size() - sentBefore, 256u);
}

INSTANTIATE_TEST_SUITE_P(DoorFrontEnd, StopsAnswering,
                         ::testing::Values(kAtOnce, Answering{"TimingMarks", false, 1, std::chrono::milliseconds(0), "",
                                                              Pacing::kTimingMarks, true}),
                         [](const auto& each) { return std::string(each.param.name); });

// A caller paced by the kernel whose side stops taking bytes while it
// types on is let go the longest stall after the first byte it left in
// the kernel's queue (within a look), and is sent little more than the
// short queue meanwhile.
TEST(DoorFrontEnd, ACallerPacedByTheKernelWhoStopsTakingIsLetGoOnTime) {
  Session s({"Never", false, 1, std::chrono::milliseconds(0), "", Pacing::kKernel});
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.door.pacing(), Pacing::kKernel);
  s.Draw("NAME: ");
  s.console.Pause();
  const auto stopped = s.clock.now;
  const std::size_t sentBefore = s.line.sent().size();
  s.line.StopTaking();
  for (int i = 1; i <= 30; ++i) s.line.TypeAt(stopped + std::chrono::seconds(10 * i), "A");
  EXPECT_THROW(
      for (;;) {
        s.console.PrintText(s.console.PollKey());
        s.console.Pause();
      },
      ProgramEnd);
  EXPECT_EQ(s.door.ending(), Ending::kStalled);
  EXPECT_GE(s.clock.now, stopped + 10s + kLongestStall);
  EXPECT_LE(s.clock.now, stopped + 10s + kLongestStall + Pacer::kLookEvery);
  EXPECT_LT(s.line.sent().size() - sentBefore, static_cast<std::size_t>(2 * Pacer::kShortQueue));
}

// A board takes all the door sends, read or not. A caller there whose
// terminal never answers stops reading and pastes a dozen keys, each of
// which the program animates all over the screen: the board is sent the
// budget and the final picture, not every frame; the caller, reading
// again, has the program's screen, and once back, the animations again
// (as far as the budget goes), then the final picture.
TEST(DoorFrontEnd, ABoardsCallerWhoNeverAnswersAndStopsReadingIsSentABudget) {
  DoorSettings settings;
  settings.dropFile = true;
  settings.charset = ansi::Charset::kCp437;
  Session s({"Never", false, 1, std::chrono::milliseconds(0), "", Pacing::kKernel}, settings);
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.door.pacing(), Pacing::kKernel);
  const auto animate = [&s](const KeyText& key) {
    for (int step = 0; step < 60; ++step) {
      s.console.MoveCursor(1 + step % 24, 1 + step % 40);
      s.console.SetColour(1 + step % 15);
      s.console.PrintText(std::string(40, key[0]));
      s.console.Pause();
    }
  };
  s.Draw("NAME: ");
  s.line.TypeAt(s.clock.now + 10s, "A");
  animate(s.console.PollKey());
  s.line.StopReading();
  s.line.TypeAt(s.clock.now + 1s, "BCDEFGHIJKLM");
  for (int key = 0; key < 12; ++key) animate(s.console.PollKey());
  s.line.TypeAt(s.clock.now + 10s, "N");  // the program waits for it: its final picture goes
  const KeyText back = s.console.PollKey();
  EXPECT_GT(s.line.Unread(), 0u);
  EXPECT_LE(s.line.Unread(), static_cast<std::size_t>(Pacer::kUnheardBudget + Pacer::kUnheardDebt + 1024));
  s.line.ResumeReading();
  EXPECT_EQ(ansi::testing::Difference(s.line.screen(), s.console.screen()), "");
  const std::size_t before = s.line.sent().size();
  animate(back);
  EXPECT_GT(s.line.sent().size() - before, static_cast<std::size_t>(Pacer::kUnheardBudget) / 2);
  s.line.TypeAt(s.clock.now + 1s, "O");
  EXPECT_EQ(s.console.PollKey(), "O");
  EXPECT_EQ(ansi::testing::Difference(s.line.screen(), s.console.screen()), "");
}

// An animation to a terminal that answers at once asks the kernel's queue
// about once a second, not once a frame: the answers tell more.
TEST(DoorFrontEnd, AnAnsweringTerminalsAnimationAsksTheKernelLittle) {
  Session s;
  ASSERT_TRUE(s.started);
  const std::size_t asks = s.line.QueueAsks();
  const auto start = s.clock.now;
  for (int step = 0; step < 400; ++step) {
    s.console.MoveCursor(10 + step % 10, 1 + step % 70);
    s.console.PrintText(std::string(1, static_cast<char>('A' + step % 26)));
    s.console.Pause();
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(s.clock.now - start).count();
  EXPECT_LE(static_cast<long>(s.line.QueueAsks() - asks), seconds + 1);
  EXPECT_EQ(ansi::testing::Difference(s.line.screen(), s.console.screen()), "");
}

// A flood without telnet, as every web session brings, is read in pieces
// once the allowance has run low, never a byte a wakeup; and no faster
// than the allowance.
TEST(DoorFrontEnd, AFloodIsReadInPiecesAtTheAllowancesPace) {
  Session s;
  ASSERT_TRUE(s.started);
  const auto start = s.clock.now;
  s.line.TypeAt(start, std::string(20000, 'W'));
  for (int key = 0; key < 20000; ++key) s.console.PollKey();
  const auto& reads = s.line.reads();
  std::size_t taken = 0, small = 0;
  for (std::size_t i = 0; i + 1 < reads.size(); ++i) {  // the last takes what is left
    if (taken >= InputAllowance::kBurst + 1024 && reads[i] < InputAllowance::kSmallestRead) ++small;
    taken += reads[i];
  }
  EXPECT_EQ(small, 0u);
  EXPECT_GE(s.clock.now - start, std::chrono::seconds((20000 - InputAllowance::kBurst) / InputAllowance::kPerSecond));
}

// Keys that wait in the caller's buffers while the door holds back (its
// allowance run low, a read stopped at its bound) are not cut in two by
// the hold, however long the program takes between reads: no arrow of a
// flood becomes an Esc.
TEST(DoorFrontEnd, AHoldCutsNoKeyInTwo) {
  Session s;
  ASSERT_TRUE(s.started);
  std::string arrows;
  for (int i = 0; i < 3000; ++i) arrows += "\x1b[B";  // 4096 is no multiple of 3: reads end mid-key
  s.line.TypeAt(s.clock.now, arrows);
  const KeyText down = s.console.PollKey();
  EXPECT_EQ(down, KeyText("\0P", 2));
  for (int key = 1; key < 3000; ++key) {
    s.clock.now += 1ms;  // the program takes its time over each key, reading none meanwhile
    ASSERT_EQ(s.console.PollKey(), down) << "key " << key;
  }
}

// A caller who toggles its size over telnet buys a whole redraw each
// time: that is charged to its allowance at what it sends, so toggling
// sends no more than about 16 bytes for each byte of the allowance.
TEST(DoorFrontEnd, RedrawsBoughtWithTelnetCommandsAreChargedWhatTheySend) {
  DoorSettings settings;
  settings.telnet = true;
  // A terminal that answers nothing, so the frames go as fast as the line takes them.
  Session s({"Never", false, 1, std::chrono::milliseconds(0), "", Pacing::kKernel}, settings);
  ASSERT_TRUE(s.started);
  for (int row = 1; row <= 24; ++row) {  // a screen full of colours, as the title's is
    for (int column = 1; column <= 79; column += 2) {
      s.console.MoveCursor(row, column);
      s.console.SetColour(1 + (row + column) % 15);
      s.console.PrintText("#");
    }
  }
  const auto start = s.clock.now;
  const std::size_t before = s.line.sent().size();
  std::string toggles = "\xff\xfb\x1f";  // IAC WILL NAWS, then the sizes
  for (int i = 0; i < 200000; ++i) {     // more than 20 s of reading
    toggles += std::string("\xff\xfa\x1f\x00\x50\x00", 6) + static_cast<char>(30 + i % 2) + "\xff\xf0";
  }
  s.line.ReadsOfAtMost(9);  // each size in a packet of its own
  s.line.TypeAt(start, toggles);
  while (s.clock.now < start + 20s) s.console.Pause();  // the program animates on, the caller toggles
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(s.clock.now - start).count();
  const long allowed =
      (InputAllowance::kBurst + InputAllowance::kPerSecond * seconds) * InputAllowance::kRedrawBytesPerKeyByte;
  EXPECT_LE(static_cast<long>(s.line.sent().size() - before), allowed + 16 * 1024);
}

}  // namespace
}  // namespace talav::door
