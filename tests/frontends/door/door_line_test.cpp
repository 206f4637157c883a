// The door's line on a line of the test's own: the telnet opening and
// escaping, telnet taken out of the caller's keys however the bytes are
// split, the pacing chosen from the marks the client returns, and a line
// not read while the key queue is full.
#include "frontends/door/door_line.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talav::door {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Reads give what the test put in, at most `perRead` bytes each.
class ScriptedLine final : public Transport {
 public:
  std::string input;
  std::size_t perRead = kLongestRead;
  std::string offered;
  bool askedToRead = false;

  void WaitAndRead(std::optional<Clock::time_point>, std::string& bytes, bool readInput, bool,
                   std::size_t most) override {
    askedToRead = readInput;
    if (!readInput) return;
    const std::size_t count = std::min({most, perRead, input.size()});
    bytes += input.substr(0, count);
    input.erase(0, count);
  }
  void Offer(std::string_view bytes) override { offered += bytes; }
  std::size_t Pending() const override { return 0; }
  std::optional<int> KernelQueue() const override { return 0; }
  bool QueueShort() override { return true; }
  bool WakesWhenShort() const override { return false; }
  void Send(std::string_view bytes, std::chrono::milliseconds) override { offered += bytes; }
  std::optional<WindowSize> TerminalSize() const override { return std::nullopt; }
  bool TakeResize() override { return false; }
  int EndingSignal() const override { return 0; }
};

const std::string kMarkRequest = "\xff\xfd\x06";   // IAC DO TIMING-MARK
const std::string kMarkReturned = "\xff\xfb\x06";  // IAC WILL TIMING-MARK

struct Lined {
  explicit Lined(bool telnet) : line(transport, telnet, [this] { return now; }) {}
  // Reads until the input is gone; the caller's data bytes.
  std::string ReadAll() {
    std::string data;
    for (int i = 0; i < 100000 && !transport.input.empty(); ++i) {
      now += 1ms;
      line.Read(now, std::nullopt, 4096, false, data);
    }
    return data;
  }
  Clock::time_point now = Clock::time_point{} + 1h;
  ScriptedLine transport;
  DoorLine line;
};

TEST(DoorLine, ATelnetLineOpensEscapesAndAsksForMarksARawLineSendsAsItIs) {
  Lined telnet(true);
  telnet.line.Open();
  EXPECT_EQ(telnet.transport.offered, TelnetOpening() + kMarkRequest + kMarkRequest);
  telnet.transport.offered.clear();
  telnet.line.Send(
      "A\xff"
      "B");
  telnet.line.Send("C", Request::kTimingMark);
  telnet.line.SendLast("\xff");
  EXPECT_EQ(telnet.transport.offered,
            "A\xff\xff"
            "BC" +
                kMarkRequest + "\xff\xff");

  Lined raw(false);
  raw.line.Open();
  raw.line.Send(
      "A\xff"
      "B");
  raw.line.SendLast("\xff");
  EXPECT_EQ(raw.transport.offered,
            "A\xff"
            "B\xff");
}

// Keys, a window size and a doubled 0xFF among telnet commands, read in
// pieces of every size: the same keys and the same size each time.
TEST(DoorLine, TelnetIsTakenOutOfTheKeysHoweverTheBytesAreSplit) {
  const std::string stream =
      "AB\xff\xfb\x1f"                        // IAC WILL NAWS
      "\xff\xfa\x1f\x00\x84\x00\x2b\xff\xf0"  // 132x43
      "C\xff\xff"
      "D\xff\xf1"  // IAC NOP
      "E"s;
  for (std::size_t perRead = 1; perRead <= stream.size(); ++perRead) {
    Lined l(true);
    l.transport.input = stream;
    l.transport.perRead = perRead;
    EXPECT_EQ(l.ReadAll(),
              "ABC\xff"
              "DE")
        << perRead << " bytes a read";
    EXPECT_EQ(l.line.telnet().TakeWindowSize(), (WindowSize{132, 43})) << perRead << " bytes a read";
  }
  Lined raw(false);
  raw.transport.input = stream;
  EXPECT_EQ(raw.ReadAll(), stream);  // without telnet, every byte is the caller's
}

// A client that returns the opening's two marks paces the line by its
// marks: a frame that asks for one holds the next until it comes.
TEST(DoorLine, MarksReturnedPaceTheLine) {
  Lined l(true);
  l.line.Open();
  l.line.ChoosePacing(false);
  EXPECT_EQ(l.line.pacer().pacing(), Pacing::kKernel);
  l.transport.input = kMarkReturned + kMarkReturned;
  l.ReadAll();
  l.line.ChoosePacing(false);
  ASSERT_EQ(l.line.pacer().pacing(), Pacing::kTimingMarks);
  const Request request = l.line.pacer().RequestFor(500);
  ASSERT_EQ(request, Request::kTimingMark);
  l.line.Send(std::string(500, 'x'), request);
  EXPECT_EQ(l.transport.offered.substr(l.transport.offered.size() - 3), kMarkRequest);
  EXPECT_FALSE(l.line.pacer().ReadyForMore());
  l.transport.input = kMarkReturned;
  l.ReadAll();
  l.line.ChoosePacing(false);
  EXPECT_TRUE(l.line.pacer().ReadyForMore());
  // A terminal that answers after all is paced by its answers instead.
  l.line.ChoosePacing(true);
  EXPECT_EQ(l.line.pacer().pacing(), Pacing::kAnswers);
}

TEST(DoorLine, AFullKeyQueueIsNotRead) {
  Lined l(false);
  l.transport.input = "KEYS";
  std::string data;
  EXPECT_FALSE(l.line.Read(l.now + 1s, std::nullopt, 0, false, data));  // not read dry: more may wait
  EXPECT_FALSE(l.transport.askedToRead);
  EXPECT_EQ(data, "");
  EXPECT_TRUE(l.line.Read(l.now + 1s, std::nullopt, 4096, false, data));
  EXPECT_EQ(data, "KEYS");
}

}  // namespace
}  // namespace talav::door
