// The terminal front end in one process: talav's side of a pseudo-terminal
// is the front end's terminal, the test holds the other side as the
// person's terminal would, and the clock is the test's own. What the front
// end writes is read back into cells by the tests' own ANSI terminal and
// compared with the console's; keys written in pieces arrive whole and in
// order; a lone Esc waits for its deadline on the test's clock; a closed
// terminal ends the run as a hang-up; the terminal's modes come back.
#include "frontends/terminal/terminal_frontend.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ansi_interpreter.hpp"
#include "console/console.hpp"
#include "console/key_names.hpp"
#include "console/program_end.hpp"
#include "kit/key_decoder.hpp"

namespace talav::terminal {
namespace {

using std::chrono::milliseconds;

// A clock that moves a millisecond each time it is read, so every wait the
// front end times ends on the test's clock after a bounded number of reads.
struct TickingClock {
  Clock::time_point now{};
  FramedFrontEnd::ClockReader Reader() {
    return [this] {
      now += milliseconds(1);
      return now;
    };
  }
};

// The person's side of the terminal: what the front end wrote, with the
// sequences that set modes, windows and palettes (which change no cell)
// and the colours left out, so that the glyphs can be read back.
class PersonsTerminal {
 public:
  PersonsTerminal() {
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 80;
    if (openpty(&person_, &talav_, nullptr, nullptr, &size) != 0) std::abort();
    fcntl(person_, F_SETFL, fcntl(person_, F_GETFL) | O_NONBLOCK);
  }
  ~PersonsTerminal() {
    CloseTalavsSide();
    if (person_ >= 0) close(person_);
  }
  int talavsSide() const { return talav_; }
  void CloseTalavsSide() {
    if (talav_ >= 0) close(talav_);
    talav_ = -1;
  }
  void HangUp() {
    close(person_);
    person_ = -1;
  }
  void Type(const std::string& bytes) { ASSERT_EQ(write(person_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  // Everything written since the last read.
  std::string Read() {
    std::string out;
    char buffer[4096];
    pollfd ready{person_, POLLIN, 0};
    while (poll(&ready, 1, 50) > 0) {
      const ssize_t got = read(person_, buffer, sizeof buffer);
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }

  // The bytes with every sequence that changes no cell left out.
  static std::string CellSequencesOf(const std::string& bytes) {
    std::string kept;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != '\x1b' || i + 1 >= bytes.size()) {
        kept += bytes[i];
        continue;
      }
      const char kind = bytes[i + 1];
      if (kind == ']') {  // an operating-system command, to BEL or ST
        std::size_t end = i + 2;
        while (end < bytes.size() && bytes[end] != '\a' && !(bytes[end] == '\x1b' && end + 1 < bytes.size())) ++end;
        i = bytes[end] == '\a' ? end : end + 1;
      } else if (kind == '(') {  // a character set designation
        i += 2;
      } else if (kind == '[') {
        std::size_t end = i + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
        const std::string body = bytes.substr(i, end - i + 1);
        const char final = bytes[end];
        const bool changesNoCell = body[2] == '?' || final == 't' || final == 'm';
        if (!changesNoCell) kept += body;
        i = end;
      } else {
        kept += bytes[i];
      }
    }
    return kept;
  }

 private:
  int person_ = -1;
  int talav_ = -1;
};

class TerminalFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("COLORTERM");
    auto opened = OpenTerminal({terminal_.talavsSide(), terminal_.talavsSide(), clock_.Reader()});
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    frontEnd_ = std::move(*opened);
    console_ = std::make_unique<Console>(*frontEnd_, std::vector<std::filesystem::path>{});
  }

  // What the person's terminal shows now, as text rows.
  std::vector<std::string> Shown() {
    seen_ += terminal_.Read();
    ansi::testing::AnsiInterpreter glass(30, 80, ansi::Charset::kUtf8, ansi::SgrPalette{});
    EXPECT_EQ(glass.Feed(PersonsTerminal::CellSequencesOf(seen_)), "");
    std::vector<std::string> rows;
    for (int row = 0; row < console_->screen().rows; ++row) {
      std::string text;
      for (int column = 0; column < kColumns; ++column) text += static_cast<char>(glass.At(row, column).glyph);
      rows.push_back(text);
    }
    return rows;
  }

  std::vector<std::string> ConsoleRows() const {
    std::vector<std::string> rows;
    const Screen& screen = console_->screen();
    for (int row = 0; row < screen.rows; ++row) {
      std::string text;
      for (int column = 0; column < kColumns; ++column) {
        text += static_cast<char>(screen.cells[row * kColumns + column].character);
      }
      rows.push_back(text);
    }
    return rows;
  }

  PersonsTerminal terminal_;
  TickingClock clock_;
  std::unique_ptr<TerminalFrontEnd> frontEnd_;
  std::unique_ptr<Console> console_;
  std::string seen_;
};

TEST_F(TerminalFrontEndTest, EveryFrameShowsTheConsolesCells) {
  console_->SetMode(kGraphicsMode);
  console_->MoveCursor(11, 10);
  console_->SetColour(15);
  console_->PrintText("USER ALAIS");
  console_->MoveCursor(30, 75);
  console_->PrintText("\xFE\x18\x19");
  console_->Pause();  // a frame at every step of the comets
  const std::vector<std::string> shown = Shown();
  EXPECT_EQ(shown, ConsoleRows());
  EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                         [](const std::string& row) { return row.find("USER ALAIS") != std::string::npos; }),
            shown.end());
  console_->MoveCursor(11, 10);
  console_->PrintText("REAL NAME ");
  console_->Pause();
  EXPECT_EQ(Shown(), ConsoleRows());
}

TEST_F(TerminalFrontEndTest, KeysInPiecesArriveWholeAndInOrder) {
  terminal_.Type("a\x1b[");
  terminal_.Type("Ab\r");
  const std::vector<std::string> expected = {"a", "<Up>", "b", "<Enter>"};
  for (const std::string& name : expected) {
    const KeyText key = console_->PollKey();
    EXPECT_EQ(KeyNotation(key), name);
  }
}

TEST_F(TerminalFrontEndTest, ALoneEscIsAKeyOnceItsDeadlinePassesOnTheTestsClock) {
  terminal_.Type("\x1b");
  const Clock::time_point before = clock_.now;
  EXPECT_EQ(KeyNotation(console_->PollKey()), "<Esc>");
  EXPECT_GE(clock_.now - before, kTerminalEscapeWait);
}

TEST_F(TerminalFrontEndTest, AClosedTerminalEndsTheRunAsAHangUp) {
  terminal_.HangUp();
  try {
    console_->PollKey();
    FAIL() << "the run went on without its terminal";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 128 + SIGHUP);
  }
  EXPECT_EQ(frontEnd_->EndingSignal(), SIGHUP);
}

TEST_F(TerminalFrontEndTest, TheTerminalsModesComeBackAtTheEnd) {
  termios during{};
  ASSERT_EQ(tcgetattr(terminal_.talavsSide(), &during), 0);
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u) << "raw while talav runs";
  console_.reset();
  frontEnd_.reset();
  termios after{};
  ASSERT_EQ(tcgetattr(terminal_.talavsSide(), &after), 0);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  const std::string last = terminal_.Read();
  EXPECT_NE(last.find("\x1b[?1049l"), std::string::npos) << "the alternate screen is left";
  EXPECT_NE(last.find("\x1b[?25h"), std::string::npos) << "the cursor is shown again";
}

}  // namespace
}  // namespace talav::terminal
