// The frames of a watched front end: a keystroke's hundreds of prints reach
// the glass as one frame per animation step plus one before each wait for
// a key, every frame holds exactly the console's cells, and a change never
// waits more than 8 ms while the program draws on. The clock is the
// test's own, so no figure depends on the machine's speed.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/program_end.hpp"
#include "harness.hpp"
#include "kit/framed_frontend.hpp"
#include "kit/pace.hpp"
#include "program/app/program.hpp"

namespace talav {
namespace {

using std::chrono::milliseconds;

// A clock that moves only when told.
struct TestClock {
  Clock::time_point now{};
  FramedFrontEnd::ClockReader Reader() {
    return [this] { return now; };
  }
};

// Counts the frames, keeps the glass as the frames leave it, and plays a
// key script: each wait without a limit is given the next key; a timed
// wait passes its time on the test clock.
class CountingFrontEnd final : public FramedFrontEnd {
 public:
  CountingFrontEnd(TestClock& clock, std::vector<KeyText> keys)
      : FramedFrontEnd(clock.Reader()), clock_(clock), keys_(keys.begin(), keys.end()) {}
  bool Interactive() const override { return false; }

  void Watch(const Console& console) { console_ = &console; }

  int presents = 0;
  int keyWaits = 0;
  std::vector<Screen> frames;  // what each Present was given
  Screen glass;
  int mismatches = 0;  // waits at which the glass differed from the console

 protected:
  void Present(const Screen& frame) override {
    ++presents;
    frames.push_back(frame);
    glass.mode = frame.mode;
    glass.rows = frame.rows;
    for (int i = 0; i < frame.rows * kColumns; ++i) {
      if (frame.modeChanged || frame.changed.test(i)) glass.cells[i] = frame.cells[i];
    }
  }
  void WaitForInput(std::optional<Clock::time_point> until) override {
    CompareGlass();
    if (until) {
      clock_.now = *until;
      return;
    }
    ++keyWaits;
    if (keys_.empty()) throw ProgramEnd{0, {}};
    arrived().push_back(keys_.front());
    keys_.pop_front();
  }

 private:
  void CompareGlass() {
    if (console_ == nullptr) return;
    const Screen& screen = console_->screen();
    bool same = glass.mode == screen.mode && glass.rows == screen.rows;
    for (int i = 0; same && i < screen.rows * kColumns; ++i) same = glass.cells[i] == screen.cells[i];
    if (!same) ++mismatches;
  }

  TestClock& clock_;
  std::deque<KeyText> keys_;
  const Console* console_ = nullptr;
};

// Counts the operations of the program from the handing over of one key
// to the handing over of the next, which follows the next wait for a key.
class KeystrokeCounter final : public ConsoleWatcher {
 public:
  KeystrokeCounter(const CountingFrontEnd& frontEnd, std::string key) : frontEnd_(frontEnd), key_(std::move(key)) {}
  void OperationPerformed(const std::string& line) override {
    if (line == "PollKey \"" + key_ + "\"") {
      counting_ = true;
      presentsBefore_ = frontEnd_.presents;
      waitsBefore_ = frontEnd_.keyWaits;
    } else if (counting_ && line == "Pause") {
      ++paces;
    } else if (counting_ && line.starts_with("PrintText")) {
      ++prints;
    }
  }
  void KeyAboutToBeHandedOver(const Screen&) override {
    if (!counting_) return;
    counting_ = false;
    presents = frontEnd_.presents - presentsBefore_;
    keyWaits = frontEnd_.keyWaits - waitsBefore_;
  }
  int paces = 0;
  int prints = 0;
  int presents = -1;
  int keyWaits = -1;

 private:
  const CountingFrontEnd& frontEnd_;
  std::string key_;
  bool counting_ = false;
  int presentsBefore_ = 0;
  int waitsBefore_ = 0;
};

class Frames : public testing::ScratchDirectory {};

// Programmer's form, editor on field 1, one animated "X", then Esc twice.
const std::vector<KeyText> kOneKeystroke = {"\r", "\r", "X", "\x1b", "\x1b"};

TEST_F(Frames, OneAnimatedKeystrokePresentsOneFramePerPaceAndOneBeforeItsKeyWait) {
  TestClock clock;  // stands still while the program draws
  CountingFrontEnd frontEnd(clock, kOneKeystroke);
  Console console(frontEnd, {"."});
  frontEnd.Watch(console);
  KeystrokeCounter counter(frontEnd, "X");
  console.SetWatcher(&counter);
  RunProgram(console);

  EXPECT_GT(counter.paces, 40);
  EXPECT_GT(counter.prints, 4 * counter.paces);
  EXPECT_EQ(counter.keyWaits, 1);
  EXPECT_EQ(counter.presents, counter.paces + counter.keyWaits);
  EXPECT_EQ(frontEnd.mismatches, 0);
}

TEST_F(Frames, EveryFrameHoldsTheConsolesCellsWhenThePrintsComeSlowly) {
  // Every Show finds the clock 3 ms on: some frames now come from the
  // 8 ms rule, and the glass is still right at every wait.
  TestClock clock;
  class Slow final : public ConsoleWatcher {
   public:
    explicit Slow(TestClock& c) : clock_(c) {}
    void OperationPerformed(const std::string&) override { clock_.now += milliseconds(3); }
    void KeyAboutToBeHandedOver(const Screen&) override {}

   private:
    TestClock& clock_;
  } slow(clock);
  CountingFrontEnd frontEnd(clock, kOneKeystroke);
  Console console(frontEnd, {"."});
  frontEnd.Watch(console);
  console.SetWatcher(&slow);
  RunProgram(console);
  EXPECT_EQ(frontEnd.mismatches, 0);
  EXPECT_GT(frontEnd.keyWaits, 4);
}

// Show at the given times (ms); the number of frames presented after each.
struct HoldCase {
  const char* name;
  std::vector<int> showAt;
  std::vector<int> presentsAfter;
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class HoldRule : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HoldRule, AChangeWaitsAtMost8Milliseconds) {
  const HoldCase& c = GetParam();
  TestClock clock;
  CountingFrontEnd frontEnd(clock, {});
  Screen screen;
  screen.modeChanged = false;
  for (std::size_t i = 0; i < c.showAt.size(); ++i) {
    clock.now = Clock::time_point{} + milliseconds(c.showAt[i]);
    screen.changed.reset();
    screen.changed.set(i);
    screen.cells[i] = Cell{'a', 7};
    frontEnd.Show(screen);
    EXPECT_EQ(frontEnd.presents, c.presentsAfter[i]) << "after the show at " << c.showAt[i] << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, HoldRule,
                         ::testing::Values(HoldCase{"QuickPrintsWait", {0, 1, 2, 7}, {0, 0, 0, 0}},
                                           HoldCase{"TheShowAt8MsPresents", {0, 7, 8}, {0, 0, 1}},
                                           HoldCase{
                                               "TheHoldStartsAgainAfterAFrame", {0, 9, 10, 16, 18}, {0, 1, 1, 1, 2}},
                                           HoldCase{"ALateShowPresentsAtOnce", {0, 100}, {0, 1}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FramedFrontEnd, AFrameCarriesOnlyTheCellsChangedSinceTheLastAndAModeChangeCarriesAll) {
  TestClock clock;
  CountingFrontEnd frontEnd(clock, {"k", "k"});
  Screen screen;
  screen.modeChanged = false;
  screen.changed.set(5);
  frontEnd.Show(screen);
  screen.changed.reset();
  screen.changed.set(7);
  frontEnd.Show(screen);
  KeyQueue keys;
  frontEnd.CollectKeys(keys);
  ASSERT_EQ(frontEnd.presents, 1);
  EXPECT_EQ(frontEnd.frames[0].changed.count(), 2u);
  EXPECT_TRUE(frontEnd.frames[0].changed.test(5) && frontEnd.frames[0].changed.test(7));
  EXPECT_FALSE(frontEnd.frames[0].modeChanged);

  screen.mode = kGraphicsMode;
  screen.rows = 30;
  screen.changed.reset();
  screen.modeChanged = true;
  frontEnd.Show(screen);
  screen.modeChanged = false;
  screen.changed.set(9);
  frontEnd.Show(screen);
  frontEnd.CollectKeys(keys);
  ASSERT_EQ(frontEnd.presents, 2);
  EXPECT_TRUE(frontEnd.frames[1].modeChanged);
  EXPECT_TRUE(frontEnd.frames[1].changed.all());
  EXPECT_EQ(frontEnd.frames[1].rows, 30);
  EXPECT_EQ(keys.size(), 2u);
}

TEST(FramedFrontEnd, AFrameWithNothingChangedIsEmpty) {
  TestClock clock;
  CountingFrontEnd frontEnd(clock, {"k"});
  frontEnd.Pace();
  KeyQueue keys;
  frontEnd.CollectKeys(keys);
  ASSERT_EQ(frontEnd.presents, 2);
  EXPECT_TRUE(frontEnd.frames[0].changed.none() && !frontEnd.frames[0].modeChanged);
  EXPECT_TRUE(frontEnd.frames[1].changed.none() && !frontEnd.frames[1].modeChanged);
  EXPECT_EQ(keys, KeyQueue{"k"});
}

// A pace and the fatal stop's pause last their time and end with keys
// kept; the pause hands over what came without waiting for more.
TEST(FramedFrontEnd, PausesLastTheirTimeAndKeepTheKeys) {
  TestClock clock;
  CountingFrontEnd frontEnd(clock, {});
  frontEnd.Pace();
  EXPECT_EQ(frontEnd.presents, 1);
  EXPECT_EQ(clock.now - Clock::time_point{}, std::chrono::duration_cast<Clock::duration>(kAnimationStep));
  KeyQueue keys;
  const auto before = clock.now;
  frontEnd.CollectKeysAfter(milliseconds(500), keys);
  EXPECT_EQ(clock.now - before, milliseconds(500));
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(frontEnd.keyWaits, 0);
}

}  // namespace
}  // namespace talav
