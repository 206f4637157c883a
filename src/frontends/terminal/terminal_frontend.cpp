// The terminal front end. The terminal database (terminfo, from ncurses)
// says what the terminal is and which sequences it takes; the shared ANSI
// encoder keeps what the terminal shows and sends one write per frame with
// only the differences, in the terminal's own colour sequences. Input is
// read from the terminal directly and decoded by KeyDecoder, which knows
// the PC's keys better than the terminal database does.
#include "frontends/terminal/terminal_frontend.hpp"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "console/cp437.hpp"
#include "console/exit_status.hpp"
#include "console/program_end.hpp"
#include "frontends/terminal/colours.hpp"
#include "frontends/terminal/grid_layout.hpp"
#include "kit/ansi/cell_encoder.hpp"
#include "kit/key_decoder.hpp"
#include "kit/pace.hpp"
#include "kit/signal_watch.hpp"
#include "kit/unix_io.hpp"

namespace talav::terminal {
namespace {

constexpr int kHangUpSignal = SIGHUP;

// The run ends on SIGTERM, SIGHUP, SIGINT and SIGQUIT; the screen is drawn
// again after a resize (SIGWINCH), or a continue after a stop (SIGCONT),
// when the terminal may have been used by others meanwhile. A hang-up
// ignored under nohup stays ignored. Signals held back at the end are
// noted, so a closing terminal's hang-up held while the terminal was given
// back keeps the handlers and cannot kill talav.
SignalWatchSetup TerminalSignals() {
  return {.ending = {SIGTERM, SIGHUP, SIGINT, SIGQUIT},
          .redraw = {SIGWINCH, SIGCONT},
          .keepIgnoredEnding = true,
          .ignoreBrokenPipe = false};
}

bool LocaleIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// The user's locale if it is UTF-8, else C.UTF-8 for the characters alone.
bool UseUtf8Locale() {
  std::setlocale(LC_ALL, "");
  if (LocaleIsUtf8()) return true;
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && LocaleIsUtf8();
}

bool DescriptionIsDirect(const std::string& name, int output) {
  int status = 0;
  if (setupterm(name.c_str(), output, &status) != OK) return false;
  const bool direct = tigetnum("colors") >= (1 << 24);
  del_curterm(cur_term);
  return direct;
}

// TERM, or its direct-colour description when COLORTERM asks for 24-bit
// colour and such a description is installed.
std::string TerminalName(int output) {
  const char* term = std::getenv("TERM");
  const std::string name = term != nullptr ? term : "";
  if (name.empty() || !SaysTrueColour(std::getenv("COLORTERM"))) return name;
  const std::string direct = DirectTerminalName(name);
  if (direct != name && DescriptionIsDirect(direct, output)) return direct;
  return name;
}

bool IsStringCapability(const char* value) { return value != nullptr && value != reinterpret_cast<char*>(-1); }

// The values below which a direct-colour description picks palette slots
// instead of red-green-blue: the first value it sends as "38:2" or "38;2".
int DirectPaletteSlots() {
  const char* setaf = tigetstr("setaf");
  if (!IsStringCapability(setaf)) return 8;
  for (int slots : {0, 8, 16, 256}) {
    const char* sent = tiparm(setaf, slots);
    if (sent != nullptr && (std::strstr(sent, "38:2") != nullptr || std::strstr(sent, "38;2") != nullptr)) {
      return slots;
    }
  }
  return 8;
}

void AddTerminfoKeys(KeyDecoder& decoder) {
  using pc::Key;
  const std::pair<const char*, Key> caps[] = {
      {"kcuu1", Key::kUp},     {"kcud1", Key::kDown},   {"kcub1", Key::kLeft}, {"kcuf1", Key::kRight},
      {"khome", Key::kHome},   {"kend", Key::kEnd},     {"kpp", Key::kPageUp}, {"knp", Key::kPageDown},
      {"kich1", Key::kInsert}, {"kdch1", Key::kDelete}, {"kf1", Key::kF1},     {"kf2", Key::kF2},
      {"kf3", Key::kF3},       {"kf4", Key::kF4},       {"kf5", Key::kF5},     {"kf6", Key::kF6},
      {"kf7", Key::kF7},       {"kf8", Key::kF8},       {"kf9", Key::kF9},     {"kf10", Key::kF10},
      {"kf11", Key::kF11},     {"kf12", Key::kF12},
  };
  for (const auto& [cap, key] : caps) {
    const char* bytes = tigetstr(cap);
    if (IsStringCapability(bytes)) decoder.AddSequence(bytes, key);
  }
}

// A capability's string, or "" when the terminal has none.
std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  return IsStringCapability(value) ? std::string(value) : std::string();
}

// The SGR parameters inside a terminfo colour sequence "\x1b[...m"; "" for
// a sequence of another form, which then sends no colour.
std::string SgrParameters(const char* sequence) {
  if (sequence == nullptr) return {};
  const std::string_view text = sequence;
  if (text.size() < 4 || !text.starts_with("\x1b[") || !text.ends_with("m")) return {};
  const std::string_view parameters = text.substr(2, text.size() - 3);
  if (parameters.find_first_not_of("0123456789;:") != std::string_view::npos) return {};
  return std::string(parameters);
}

class TerminfoFrontEnd final : public TerminalFrontEnd {
 public:
  explicit TerminfoFrontEnd(const TerminalLine& line)
      : TerminalFrontEnd(line.now), input_(line.input), output_(line.output) {}
  ~TerminfoFrontEnd() override;
  TerminfoFrontEnd(const TerminfoFrontEnd&) = delete;
  TerminfoFrontEnd& operator=(const TerminfoFrontEnd&) = delete;

  Result<void> Start();

  bool Interactive() const override { return true; }
  int EndingSignal() const override { return endingSignal_; }

 protected:
  void Present(const Screen& frame) override;
  void WaitForInput(std::optional<Clock::time_point> until) override;

 private:
  [[noreturn]] void EndBy(int signal);
  void SetUpColours();
  ansi::SgrPalette Palette() const;
  void TakeOver();
  void GiveBack();
  void ReadInput();
  void EndOnSignal();
  void Redraw(bool modesLost);
  void PlaceFor(int gridRows);
  std::string EraseScreen() const;
  void DrawNotice();
  void Write(const std::string& bytes);

  int input_;
  int output_;
  SignalWatch signals_{TerminalSignals()};
  bool haveTerminal_ = false;
  termios saved_{};
  bool haveSaved_ = false;
  ColourPlan plan_;
  bool redefined_ = false;  // palette slots were set and are given back at the end
  KeyDecoder decoder_{kTerminalEscapeWait};
  std::optional<ansi::CellEncoder> encoder_;
  int terminalRows_ = 24;
  int terminalColumns_ = 80;
  int placedRows_ = 0;  // the grid rows the place is for
  GridPlace place_;
  bool outputLost_ = false;
  int endingSignal_ = 0;
};

Result<void> TerminfoFrontEnd::Start() {
  if (!UseUtf8Locale()) return Failure{"no UTF-8 locale is available (not even C.UTF-8)"};
  const std::string name = TerminalName(output_);
  if (name.empty()) return Failure{"TERM is not set"};
  int status = 0;
  if (setupterm(name.c_str(), output_, &status) != OK) return Failure{"the terminal type \"" + name + "\" is unknown"};
  haveTerminal_ = true;
  if (Capability("cup").empty()) return Failure{"the terminal type \"" + name + "\" cannot move the cursor"};
  if (tcgetattr(input_, &saved_) == 0) haveSaved_ = true;
  SetUpColours();
  AddTerminfoKeys(decoder_);
  TakeOver();
  Redraw(false);
  return {};
}

TerminfoFrontEnd::~TerminfoFrontEnd() {
  if (!haveTerminal_) return;
  GiveBack();
  del_curterm(cur_term);
}

void TerminfoFrontEnd::SetUpColours() {
  const int colours = tigetnum("colors");
  if (colours <= 0 || Capability("setaf").empty()) {
    plan_.depth = ColourDepth::kNone;
    return;
  }
  const bool canRedefine = tigetflag("ccc") == 1 && !Capability("initc").empty();
  plan_.depth = ChooseDepth({colours, canRedefine});
  if (plan_.depth == ColourDepth::kDirect) plan_.directPaletteSlots = DirectPaletteSlots();
}

// The terminal's own colour sequences for the 16 PC colours.
ansi::SgrPalette TerminfoFrontEnd::Palette() const {
  ansi::SgrPalette palette;
  if (plan_.depth == ColourDepth::kNone) return palette;
  const std::string setaf = Capability("setaf");
  const std::string setab = Capability("setab");
  for (int k = 0; k < 16; ++k) {
    const int colour = TerminalColour(plan_, k);
    palette.foreground[k] = SgrParameters(tiparm(setaf.c_str(), colour));
    if (!setab.empty()) palette.background[k] = SgrParameters(tiparm(setab.c_str(), colour));
  }
  palette.brightIsBold = NeedsBold(plan_, 15);
  return palette;
}

// Raw input, no echo, the alternate screen, no cursor, no line wrap, and
// the VGA's colours in palette slots 16-31 where the terminal takes them.
void TerminfoFrontEnd::TakeOver() {
  if (haveSaved_) {
    const termios raw = RawMode(saved_);
    tcsetattr(input_, TCSADRAIN, &raw);
  }
  std::string out = Capability("smcup") + Capability("civis") + Capability("rmam");
  if (plan_.depth == ColourDepth::kPalette) {
    const std::string initc = Capability("initc");
    for (int k = 0; k < 16; ++k) {
      const Rgb c = PaletteColour(k);
      out += tiparm(initc.c_str(), kFirstRedefinedSlot + k, Scale1000(c.red), Scale1000(c.green), Scale1000(c.blue));
    }
    redefined_ = true;
  }
  Write(out);
}

void TerminfoFrontEnd::GiveBack() {
  std::string out = Capability("sgr0") + Capability("smam") + Capability("cnorm");
  if (redefined_) out += Capability("oc");
  // Without an alternate screen the last picture stays; the shell goes on
  // below it, on the last row.
  const std::string rmcup = Capability("rmcup");
  out += !rmcup.empty() ? rmcup : std::string(tiparm(Capability("cup").c_str(), terminalRows_ - 1, 0));
  Write(out);
  if (haveSaved_) tcsetattr(input_, TCSADRAIN, &saved_);
}

// A terminal whose output is non-blocking (shared with a program that made
// it so) is waited for until it takes the rest.
void TerminfoFrontEnd::Write(const std::string& bytes) {
  std::string_view left = bytes;
  while (!outputLost_ && !left.empty()) {
    if (WriteAll(output_, left) == WriteOutcome::kLost) {
      outputLost_ = true;  // the terminal is gone; reading finds out and ends the run
    } else if (!left.empty()) {
      pollfd output{output_, POLLOUT, 0};
      poll(&output, 1, -1);
    }
  }
}

// What blanks the whole terminal in the current background: the clear
// sequence where the terminal erases in it, else a space in every cell.
std::string TerminfoFrontEnd::EraseScreen() const {
  const std::string clear = Capability("clear");
  if (tigetflag("bce") == 1 && !clear.empty()) return clear;
  const std::string cup = Capability("cup");
  std::string out;
  for (int row = 0; row < terminalRows_; ++row) {
    out += tiparm(cup.c_str(), row, 0);
    out.append(static_cast<std::size_t>(terminalColumns_), ' ');
  }
  return out;
}

void TerminfoFrontEnd::PlaceFor(int gridRows) {
  placedRows_ = gridRows;
  place_ = PlaceGrid(terminalRows_, terminalColumns_, gridRows);
  encoder_->Place(place_.top, place_.left);
}

void TerminfoFrontEnd::DrawNotice() {
  const std::string cup = Capability("cup");
  std::string out;
  const ansi::SgrColours colours(Palette());
  ansi::Look black;
  black.background = 0;
  colours.Change(std::nullopt, black, out);
  out += EraseScreen();
  for (const NoticeLine& line : TooSmallNotice(terminalRows_, terminalColumns_, placedRows_)) {
    out += tiparm(cup.c_str(), line.row, line.column);
    const int room = std::max(0, terminalColumns_ - line.column);
    for (std::size_t i = 0; i < line.text.size() && static_cast<int>(i) < room; ++i) {
      cp437::AppendUtf8(out, static_cast<char32_t>(line.text[i]));
    }
  }
  Write(out);
  encoder_->Forget();
}

void TerminfoFrontEnd::Present(const Screen& frame) {
  if (frame.rows != placedRows_) {
    PlaceFor(frame.rows);
    if (!place_.fits) DrawNotice();
  }
  if (!place_.fits) return;
  std::string out;
  encoder_->Encode(frame, out);
  if (!out.empty()) Write(out);
}

void TerminfoFrontEnd::EndBy(int signal) {
  signals_.EndAs(signal);
  endingSignal_ = signal;
  throw ProgramEnd{ExitStatus(StopCause::kSignal, signal), {}};
}

void TerminfoFrontEnd::EndOnSignal() {
  if (const int signal = signals_.EndingSignal(); signal != 0) EndBy(signal);
}

// After a resize the terminal's size and contents are taken as unknown,
// after a stop its modes too (others may have used it meanwhile): what is
// unknown is set again.
void TerminfoFrontEnd::Redraw(bool modesLost) {
  if (modesLost) TakeOver();
  winsize size{};
  if (ioctl(output_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    terminalRows_ = size.ws_row;
    terminalColumns_ = size.ws_col;
  } else {
    terminalRows_ = std::max(1, tigetnum("lines"));
    terminalColumns_ = std::max(1, tigetnum("cols"));
  }
  ansi::EncoderSetup setup;
  setup.charset = ansi::Charset::kUtf8;
  setup.palette = Palette();
  setup.eraseScreen = EraseScreen();
  encoder_.emplace(std::move(setup));
  PlaceFor(frame().rows);
  if (place_.fits) {
    PresentWhole();
  } else {
    DrawNotice();
  }
}

void TerminfoFrontEnd::ReadInput() {
  std::array<char, 4096> bytes;
  const ssize_t count = read(input_, bytes.data(), bytes.size());
  if (count > 0) {
    decoder_.Feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)), Now(), arrived());
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    EndBy(kHangUpSignal);  // the terminal is gone
  }
}

// Waits for input until `until` or the decoder's Esc deadline, whichever
// comes first, or without limit when neither is set. The watched signals
// are blocked everywhere but inside ppoll, so one that arrives just before
// the wait still ends it at once.
void TerminfoFrontEnd::WaitForInput(std::optional<Clock::time_point> until) {
  EndOnSignal();
  if (signals_.TakeRedraw()) Redraw(true);
  if (const auto deadline = decoder_.Deadline(); deadline && (!until || *deadline < *until)) until = deadline;
  timespec timeout{};
  if (until) timeout = TimeoutUntil(*until, Now());
  pollfd input{input_, POLLIN, 0};
  if (ppoll(&input, 1, until ? &timeout : nullptr, &signals_.WaitMask()) > 0) {
    if ((input.revents & POLLIN) != 0) {
      ReadInput();
    } else if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      EndBy(kHangUpSignal);
    }
  }
  decoder_.Expire(Now(), arrived());
  EndOnSignal();
  if (signals_.TakeRedraw()) Redraw(true);
}

}  // namespace

Result<std::unique_ptr<TerminalFrontEnd>> OpenTerminal(TerminalLine line) {
  auto frontEnd = std::make_unique<TerminfoFrontEnd>(line);
  if (const Result<void> started = frontEnd->Start(); !started) return started.error();
  return std::unique_ptr<TerminalFrontEnd>(std::move(frontEnd));
}

}  // namespace talav::terminal
