// The pacer on a line of the test's own, whose buffer and kernel queue the
// test fills and drains, and on a clock of the test's own: which pacing
// is chosen, which answers count, which frames carry a request, when the
// kernel's queue is asked, when a caller is let go, and what a board's line
// that nothing answers on is sent beyond the caller's last key.
#include "frontends/door/pacer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talav::door {
namespace {

using namespace std::chrono_literals;

// Only what the pacer asks: the door's buffer and the kernel's queue.
class QueueLine final : public Transport {
 public:
  std::size_t pending = 0;
  std::optional<int> queue = 0;  // nullopt: the queue cannot be read
  bool wakesWhenShort = false;
  mutable int asks = 0;  // how often the kernel's queue was read

  void WaitAndRead(std::optional<Clock::time_point>, std::string&, bool, bool, std::size_t) override {}
  void Offer(std::string_view) override {}
  std::size_t Pending() const override { return pending; }
  std::optional<int> KernelQueue() const override {
    ++asks;
    return queue;
  }
  bool QueueShort() override { return pending == 0 && KernelQueue().value_or(0) <= Pacer::kShortQueue; }
  bool WakesWhenShort() const override { return wakesWhenShort; }
  void Send(std::string_view, std::chrono::milliseconds) override {}
  std::optional<WindowSize> TerminalSize() const override { return std::nullopt; }
  bool TakeResize() override { return false; }
  int EndingSignal() const override { return 0; }
};

struct Paced {
  Clock::time_point now = Clock::time_point{} + 1h;
  QueueLine line;
  Pacer pacer{line, [this] { return now; }};

  // A frame of `bytes` bytes, sent as the door sends it; what it ends with.
  Request Frame(std::size_t bytes) {
    const Request request = pacer.RequestFor(bytes);
    pacer.Sent(bytes, request != Request::kNone);
    return request;
  }
  // The pacer's Look, as a test result: whether the caller is let go.
  bool LetGo() {
    try {
      pacer.Look();
    } catch (const LineClosed& closed) {
      EXPECT_EQ(closed.why, LineEnd::kStalled);
      return true;
    }
    return false;
  }
};

TEST(Pacer, ChoosesAnswersThenMarksThenTheKernelAndKeepsAnswers) {
  struct Case {
    bool answers, marks;
    Pacing pacing;
  };
  for (const Case& c : {Case{true, true, Pacing::kAnswers}, Case{true, false, Pacing::kAnswers},
                        Case{false, true, Pacing::kTimingMarks}, Case{false, false, Pacing::kKernel}}) {
    Paced p;
    EXPECT_EQ(p.pacer.pacing(), Pacing::kKernel);  // until anything is known
    p.pacer.Choose(c.answers, c.marks);
    EXPECT_EQ(p.pacer.pacing(), c.pacing) << c.answers << c.marks;
  }
  // A terminal found to answer stays paced by its answers; a client that
  // stops returning marks falls back to the kernel.
  Paced p;
  p.pacer.Choose(true, false);
  p.pacer.Choose(false, false);
  EXPECT_EQ(p.pacer.pacing(), Pacing::kAnswers);
  Paced marks;
  marks.pacer.Choose(false, true);
  marks.pacer.Choose(false, false);
  EXPECT_EQ(marks.pacer.pacing(), Pacing::kKernel);
  // A late first answer moves a line paced by marks to answers.
  marks.pacer.Choose(false, true);
  marks.pacer.Choose(true, true);
  EXPECT_EQ(marks.pacer.pacing(), Pacing::kAnswers);
}

TEST(Pacer, OnlyThePacingsOwnAnswersCount) {
  Paced p;
  EXPECT_FALSE(p.pacer.TakeCursorReport(true));  // paced by the kernel: a report is a size
  p.pacer.Choose(true, false);
  EXPECT_FALSE(p.pacer.TakeCursorReport(false));  // the start's probe is still being answered
  EXPECT_EQ(p.Frame(2000), Request::kCursorReport);
  EXPECT_FALSE(p.pacer.ReadyForMore());
  p.pacer.TakeTimingMarks(3);  // marks count for nothing here
  EXPECT_FALSE(p.pacer.ReadyForMore());
  EXPECT_TRUE(p.pacer.TakeCursorReport(true));
  EXPECT_TRUE(p.pacer.ReadyForMore());
  EXPECT_TRUE(p.pacer.TakeCursorReport(true));  // an answer twice frees no second frame
  EXPECT_EQ(p.pacer.AwaitedSince(), std::nullopt);

  Paced marks;
  marks.pacer.Choose(false, true);
  EXPECT_EQ(marks.Frame(2000), Request::kTimingMark);
  EXPECT_FALSE(marks.pacer.TakeCursorReport(true));
  EXPECT_FALSE(marks.pacer.ReadyForMore());
  marks.pacer.TakeTimingMarks(1);
  EXPECT_TRUE(marks.pacer.ReadyForMore());
}

// Answered slowly, every frame asks and the next waits for the answer;
// answered within kFastAnswer, frames go unasked until kFastWindow bytes
// or kLongestUnasked have gone.
TEST(Pacer, AFastLineIsAskedOnlyEveryWindow) {
  Paced p;
  p.pacer.Choose(true, false);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(p.pacer.ReadyForMore());
    EXPECT_EQ(p.Frame(100), Request::kCursorReport);
    EXPECT_FALSE(p.pacer.ReadyForMore());
    p.now += 50ms;
    p.pacer.TakeCursorReport(true);
  }
  EXPECT_EQ(p.Frame(100), Request::kCursorReport);
  p.now += Pacer::kFastAnswer;
  p.pacer.TakeCursorReport(true);  // fast: nothing queues on this line
  std::size_t unasked = 0;
  while (p.Frame(100) == Request::kNone) {
    ASSERT_TRUE(p.pacer.ReadyForMore());
    unasked += 100;
  }
  EXPECT_LT(unasked, Pacer::kFastWindow);  // the frame that reaches the window asks
  EXPECT_GE(unasked + 100, Pacer::kFastWindow);
  p.now += 1ms;
  p.pacer.TakeCursorReport(true);
  EXPECT_EQ(p.Frame(10), Request::kNone);
  p.now += Pacer::kLongestUnasked;
  EXPECT_EQ(p.Frame(10), Request::kCursorReport);
}

// Paced by answers, the kernel's queue is never asked for an animation
// whose frames are all answered; paced by the kernel it is all there is.
TEST(Pacer, TheKernelsQueueIsAskedOnlyWhereItTellsSomething) {
  Paced p;
  p.pacer.Choose(true, false);
  for (int frame = 0; frame < 200; ++frame) {
    p.now += 3ms;
    ASSERT_TRUE(p.pacer.ReadyForMore());
    ASSERT_EQ(p.Frame(300), Request::kCursorReport);
    ASSERT_FALSE(p.LetGo());
    p.now += 5ms;
    p.pacer.TakeCursorReport(true);
    ASSERT_FALSE(p.LetGo());
  }
  EXPECT_EQ(p.line.asks, 0);
  EXPECT_EQ(p.pacer.WakeAt(false), std::nullopt);  // nothing to wake for

  Paced kernel;
  kernel.line.queue = 3000;
  EXPECT_FALSE(kernel.pacer.ReadyForMore());
  kernel.line.queue = 100;
  EXPECT_TRUE(kernel.pacer.ReadyForMore());
  EXPECT_EQ(kernel.line.asks, 2);
  kernel.line.pending = 1;  // the door's own buffer first: no need to ask
  EXPECT_FALSE(kernel.pacer.ReadyForMore());
  EXPECT_EQ(kernel.line.asks, 2);
}

// Paced by the kernel with a frame waiting, the door wakes to ask the
// queue again, unless the kernel wakes it itself (TCP's low mark).
TEST(Pacer, AWaitingFrameWakesTheDoorWhereTheKernelWillNot) {
  Paced p;
  EXPECT_EQ(p.pacer.WakeAt(true), p.now + Pacer::kQueueRecheck);
  EXPECT_TRUE(p.pacer.WakeWhenShort(true));
  EXPECT_EQ(p.pacer.WakeAt(false), std::nullopt);
  p.line.wakesWhenShort = true;
  EXPECT_EQ(p.pacer.WakeAt(true), std::nullopt);
  // Paced by answers, the answer brings the next frame: the door waits
  // for it, and once it is in, wakes at once.
  p.pacer.Choose(true, false);
  EXPECT_FALSE(p.pacer.WakeWhenShort(true));
  ASSERT_NE(p.Frame(100), Request::kNone);
  EXPECT_GT(p.pacer.WakeAt(true), p.now);  // a look, or the stall; not the frame
  p.now += 10ms;
  p.pacer.TakeCursorReport(true);
  EXPECT_EQ(p.pacer.WakeAt(true), p.now);
}

// A terminal that owes an answer for the longest stall is let go then,
// not a moment before, however much its kernel takes meanwhile.
TEST(Pacer, AnAnswerOwedTheLongestStallLetsTheCallerGo) {
  for (const bool marks : {false, true}) {
    Paced p;
    p.pacer.Choose(!marks, marks);
    const auto asked = p.now;
    ASSERT_NE(p.Frame(500), Request::kNone);
    EXPECT_EQ(p.pacer.AwaitedSince(), asked);
    EXPECT_LE(p.pacer.WakeAt(true), asked + kLongestStall);
    p.now = asked + kLongestStall - 1ms;
    EXPECT_FALSE(p.LetGo());
    p.now = asked + kLongestStall;
    EXPECT_TRUE(p.LetGo()) << (marks ? "marks" : "answers");
  }
}

// The stall counts from the last byte the caller's side took: a queue or
// buffer that shrinks, however slowly, keeps the caller; one that stays
// as it is lets it go one stall later, within a look.
TEST(Pacer, TheStallCountsFromTheLastByteTaken) {
  struct Case {
    const char* name;
    bool queueReadable;
  };
  for (const Case& c : {Case{"socket", true}, Case{"pseudo-terminal", false}}) {
    Paced p;
    if (!c.queueReadable) p.line.queue = std::nullopt;
    p.pacer.Sent(64 * 1024, false);
    p.line.pending = 60 * 1024;
    if (c.queueReadable) p.line.queue = 4096;
    for (int second = 0; second < 120; ++second) {  // two minutes of a byte a second
      p.now += 1s;
      if (c.queueReadable) {
        *p.line.queue -= 1;
      } else {
        p.line.pending -= 1;
      }
      ASSERT_FALSE(p.LetGo()) << c.name << " after " << second << " s";
    }
    const auto lastTaken = p.now;
    while (!p.LetGo()) {
      const auto wake = p.pacer.WakeAt(false);
      ASSERT_TRUE(wake.has_value());
      ASSERT_GT(*wake, p.now);
      p.now = *wake;  // the door sleeps until the pacer wants to look
      ASSERT_LE(p.now, lastTaken + kLongestStall + Pacer::kLookEvery) << c.name;
    }
    EXPECT_GE(p.now, lastTaken + kLongestStall) << c.name;
  }
}

// Once the caller has taken everything, the pacer forgets the backlog and
// neither wakes nor asks until more is sent; more sent after a long rest
// counts afresh.
TEST(Pacer, ABacklogTakenIsForgotten) {
  Paced p;
  p.pacer.Sent(3000, false);
  p.line.queue = 3000;
  ASSERT_TRUE(p.pacer.WakeAt(false).has_value());
  p.now += Pacer::kLookEvery;
  p.line.queue = 0;
  EXPECT_FALSE(p.LetGo());
  EXPECT_EQ(p.pacer.WakeAt(false), std::nullopt);
  const int asks = p.line.asks;
  p.now += 10min;
  EXPECT_FALSE(p.LetGo());
  EXPECT_EQ(p.line.asks, asks);
  p.pacer.Sent(3000, false);
  p.line.queue = 3000;
  p.now += kLongestStall - 1s;
  EXPECT_FALSE(p.LetGo());
  p.now += 1s;
  EXPECT_TRUE(p.LetGo());
}

// On a board's line paced by the kernel, nothing tells whether the caller
// reads but the keys. Beyond the last one an animation's frames go until
// the budget is spent (the frame that crosses it included), then wait;
// the final picture (the program waits for a key) goes within the debt.
// A key earns the budget back at the assumed rate over the quiet before
// it, never more than the whole: a burst of keys earns next to nothing.
TEST(Pacer, ABoardsLineThatNothingAnswersOnGetsABudgetBeyondTheLastKey) {
  Paced p;
  p.pacer.FarSideHoldsAll();
  const auto frames = [&p](std::size_t bytes) {  // what goes of an animation of such frames
    std::size_t sent = 0;
    for (int frame = 0; frame < 1000 && p.pacer.ReadyForMore(); ++frame) {
      EXPECT_EQ(p.Frame(bytes), Request::kNone);
      sent += bytes;
      p.now += 7ms;
    }
    return sent;
  };
  constexpr std::size_t kFrame = 300;
  constexpr auto kBudget = static_cast<std::size_t>(Pacer::kUnheardBudget);
  const std::size_t first = frames(kFrame);
  EXPECT_GE(first, kBudget);
  EXPECT_LT(first, kBudget + kFrame);
  // The frame waiting is the budget's to hold: the door neither wakes for
  // it nor asks the kernel's queue.
  const int asks = p.line.asks;
  EXPECT_FALSE(p.pacer.ReadyForMore());
  EXPECT_EQ(p.pacer.WakeAt(true), p.pacer.WakeAt(false));  // a look, or the stall: not the frame
  EXPECT_FALSE(p.pacer.WakeWhenShort(true));
  EXPECT_EQ(p.line.asks, asks);
  // The program waits for a key: its final picture goes, and what it
  // draws while it waits (a warning), within the debt.
  EXPECT_TRUE(p.pacer.Settled(true));
  const std::size_t finals = frames(kFrame);
  EXPECT_GE(finals, kFrame);
  EXPECT_LT(first + finals, kBudget + static_cast<std::size_t>(Pacer::kUnheardDebt) + kFrame);
  EXPECT_FALSE(p.pacer.Settled(true));
  // A burst of keys, a millisecond apart, earns a byte each.
  for (int key = 0; key < 100; ++key) {
    p.now += 1ms;
    p.pacer.Heard();
  }
  EXPECT_FALSE(p.pacer.Settled(false));  // the program draws for the keys
  EXPECT_EQ(frames(kFrame), 0u);
  // A caller back after an hour has the whole budget, and no more.
  p.now += 1h;
  p.pacer.Heard();
  EXPECT_EQ(frames(kBudget), kBudget);
  EXPECT_FALSE(p.pacer.ReadyForMore());
  // Half a second between keys earns half the rate.
  p.now += 500ms;
  p.pacer.Heard();
  const std::size_t earned = frames(100);
  EXPECT_GE(earned, static_cast<std::size_t>(Pacer::kUnheardRate / 2));
  EXPECT_LT(earned, static_cast<std::size_t>(Pacer::kUnheardRate / 2) + 100);
}

// Every other line sends as before, however long without a key: a board's
// terminal that answers (even late, once the budget is spent), one behind
// a client's timing marks, and a line of the door's own that nothing
// answers on, whose kernel holds the backlog.
TEST(Pacer, OnlyABoardsLinePacedByTheKernelHasABudget) {
  struct Case {
    const char* name;
    bool board, answers, marks;
  };
  for (const Case& c : {Case{"a board's terminal that answers", true, true, false},
                        Case{"a board's caller behind timing marks", true, false, true},
                        Case{"a line of the door's own", false, false, false}}) {
    Paced p;
    if (c.board) p.pacer.FarSideHoldsAll();
    p.pacer.Choose(c.answers, c.marks);
    for (int frame = 0; frame < 100; ++frame) {
      p.now += 10ms;
      ASSERT_TRUE(p.pacer.ReadyForMore()) << c.name << ", frame " << frame;
      if (p.Frame(1000) == Request::kNone) continue;
      p.now += 5ms;
      if (c.answers) p.pacer.TakeCursorReport(true);
      if (c.marks) p.pacer.TakeTimingMarks(1);
    }
  }
  Paced late;
  late.pacer.FarSideHoldsAll();
  while (late.pacer.ReadyForMore()) late.Frame(1000);
  late.pacer.Choose(true, false);  // the probe's answer, late
  EXPECT_TRUE(late.pacer.ReadyForMore());
}

TEST(Pacer, AShorterStallIsLookedAtFourTimesAsOften) {
  Paced p;
  p.pacer.SetLongestStall(400ms);
  p.pacer.Sent(100, false);
  EXPECT_EQ(p.pacer.WakeAt(false), p.now + 100ms);
}

}  // namespace
}  // namespace talav::door
