// The ncursesw front end. ncurses does the output: it keeps what the
// terminal shows and sends only the differences. Input is read from
// standard input directly and decoded by KeyDecoder, which knows the PC's
// keys better than the terminal database does.
#include "console/terminal/terminal_frontend.hpp"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "console/cp437.hpp"
#include "console/pace.hpp"
#include "console/program_end.hpp"
#include "console/terminal/colours.hpp"
#include "console/terminal/grid_layout.hpp"
#include "console/key_decoder.hpp"
#include "console/terminal/terminal_signals.hpp"

namespace talav::terminal {
namespace {

constexpr int kHangUpSignal = SIGHUP;

bool LocaleIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// The user's locale if it is UTF-8, else C.UTF-8 for the characters alone.
bool UseUtf8Locale() {
  std::setlocale(LC_ALL, "");
  if (LocaleIsUtf8()) return true;
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && LocaleIsUtf8();
}

bool DescriptionIsDirect(const std::string& name) {
  int status = 0;
  if (setupterm(name.c_str(), STDOUT_FILENO, &status) != OK) return false;
  const bool direct = tigetnum("colors") >= (1 << 24);
  del_curterm(cur_term);
  return direct;
}

// TERM, or its direct-colour description when COLORTERM asks for 24-bit
// colour and such a description is installed.
std::string TerminalName() {
  const char* term = std::getenv("TERM");
  const std::string name = term != nullptr ? term : "";
  if (name.empty() || !SaysTrueColour(std::getenv("COLORTERM"))) return name;
  const std::string direct = DirectTerminalName(name);
  if (direct != name && DescriptionIsDirect(direct)) return direct;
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
      {"kcuu1", Key::kUp},   {"kcud1", Key::kDown},    {"kcub1", Key::kLeft},   {"kcuf1", Key::kRight},
      {"khome", Key::kHome}, {"kend", Key::kEnd},      {"kpp", Key::kPageUp},   {"knp", Key::kPageDown},
      {"kich1", Key::kInsert}, {"kdch1", Key::kDelete}, {"kf1", Key::kF1},     {"kf2", Key::kF2},
      {"kf3", Key::kF3},     {"kf4", Key::kF4},        {"kf5", Key::kF5},       {"kf6", Key::kF6},
      {"kf7", Key::kF7},     {"kf8", Key::kF8},        {"kf9", Key::kF9},       {"kf10", Key::kF10},
      {"kf11", Key::kF11},   {"kf12", Key::kF12},
  };
  for (const auto& [cap, key] : caps) {
    const char* bytes = tigetstr(cap);
    if (IsStringCapability(bytes)) decoder.AddSequence(bytes, key);
  }
}

class NcursesFrontEnd final : public TerminalFrontEnd {
 public:
  NcursesFrontEnd() = default;
  ~NcursesFrontEnd() override;
  NcursesFrontEnd(const NcursesFrontEnd&) = delete;
  NcursesFrontEnd& operator=(const NcursesFrontEnd&) = delete;

  bool Start(std::string& error);

  bool Interactive() const override { return true; }
  int EndingSignal() const override { return endingSignal_; }

 private:
  void Present(const Screen& frame) override;
  void WaitForInput(std::optional<Clock::time_point> until) override;

  [[noreturn]] void EndBy(int signal);
  void SetUpColours();
  void ReadInput();
  void EndOnSignal();
  void Redraw();
  void DrawWhole();
  void DrawCell(int index);
  void DrawNotice();
  short PairOf(int pcForeground, int pcBackground);

  SignalWatch signals_;  // before ncurses starts, so ncurses leaves these signals alone
  SCREEN* screen_ = nullptr;
  ColourPlan plan_;
  std::map<std::pair<int, int>, short> pairs_;
  int nextPair_ = 1;
  KeyDecoder decoder_{kTerminalEscapeWait, InputCharset::kUtf8};
  int mode_ = kTextMode;
  int rows_ = 25;
  GridPlace place_;
  int endingSignal_ = 0;
};

bool NcursesFrontEnd::Start(std::string& error) {
  if (!UseUtf8Locale()) {
    error = "no UTF-8 locale is available (not even C.UTF-8)";
    return false;
  }
  const std::string name = TerminalName();
  if (name.empty()) {
    error = "TERM is not set";
    return false;
  }
  screen_ = newterm(name.c_str(), stdout, stdin);
  if (screen_ == nullptr) {
    error = "the terminal type \"" + name + "\" is unknown";
    return false;
  }
  if (!IsStringCapability(tigetstr("cup"))) {
    error = "the terminal type \"" + name + "\" cannot move the cursor";
    return false;
  }
  raw();  // Ctrl+C, Ctrl+Z and Ctrl+S are keys like any other
  noecho();
  nonl();
  meta(stdscr, TRUE);
  curs_set(0);
  leaveok(stdscr, TRUE);
  // Every change must reach the screen at once, even with keys waiting.
  typeahead(-1);
  SetUpColours();
  AddTerminfoKeys(decoder_);
  DrawWhole();
  refresh();
  return true;
}

NcursesFrontEnd::~NcursesFrontEnd() {
  if (screen_ == nullptr) return;
  endwin();
  delscreen(screen_);
}

void NcursesFrontEnd::SetUpColours() {
  if (!has_colors() || start_color() != OK) {
    plan_.depth = ColourDepth::kNone;
    return;
  }
  // ncurses gives the terminal back its own colours at the end of every
  // update; with pair 0 as those colours that costs the fewest bytes.
  use_default_colors();
  plan_.depth = ChooseDepth({COLORS, can_change_color() == TRUE});
  if (plan_.depth == ColourDepth::kDirect) plan_.directPaletteSlots = DirectPaletteSlots();
  if (plan_.depth == ColourDepth::kPalette) {
    for (int k = 0; k < 16; ++k) {
      const Rgb c = PaletteColour(k);
      init_extended_color(kFirstRedefinedSlot + k, Scale1000(c.red), Scale1000(c.green), Scale1000(c.blue));
    }
  }
}

short NcursesFrontEnd::PairOf(int pcForeground, int pcBackground) {
  if (plan_.depth == ColourDepth::kNone) return 0;
  const std::pair<int, int> colours{TerminalColour(plan_, pcForeground), TerminalColour(plan_, pcBackground)};
  if (const auto it = pairs_.find(colours); it != pairs_.end()) return it->second;
  if (nextPair_ >= COLOR_PAIRS || nextPair_ > SHRT_MAX) return 0;
  const short pair = static_cast<short>(nextPair_++);
  init_extended_pair(pair, colours.first, colours.second);
  pairs_.emplace(colours, pair);
  return pair;
}

void NcursesFrontEnd::DrawCell(int index) {
  const Cell cell = frame().cells[index];
  const bool graphics = mode_ == kGraphicsMode;
  int foreground = cell.attribute & 15;
  const int background = graphics ? 0 : (cell.attribute >> 4) & 7;
  // An 8-colour terminal has 63 colour pairs for the 64 combinations; a
  // glyph in its own background colour shows as a space, which needs none.
  const bool hidden = plan_.depth == ColourDepth::k8 && foreground == background;
  if (hidden) foreground = 0;
  attr_t attributes = A_NORMAL;
  if (!graphics && (cell.attribute & 0x80) != 0) attributes |= A_BLINK;
  if (NeedsBold(plan_, foreground)) attributes |= A_BOLD;
  // In the graphics mode a cell of colour 0 is black through and through.
  const bool blank = hidden || cell.character == 0x00 || cell.character == 0xFF || (graphics && foreground == 0);
  const wchar_t glyph[2] = {blank ? L' ' : static_cast<wchar_t>(cp437::ToUnicode(cell.character)), L'\0'};
  const int pair = PairOf(foreground, background);
  cchar_t shown;
  setcchar(&shown, glyph, attributes, static_cast<short>(pair), nullptr);
  mvadd_wch(place_.top + index / kColumns, place_.left + index % kColumns, &shown);
}

void NcursesFrontEnd::DrawNotice() {
  attr_t attributes = NeedsBold(plan_, 7) ? A_BOLD : A_NORMAL;
  attron(COLOR_PAIR(PairOf(7, 0)) | attributes);
  for (const NoticeLine& line : TooSmallNotice(LINES, COLS, rows_)) {
    mvaddnwstr(line.row, line.column, line.text.c_str(), std::max(0, COLS - line.column));
  }
  attroff(COLOR_PAIR(PairOf(7, 0)) | attributes);
}

void NcursesFrontEnd::DrawWhole() {
  place_ = PlaceGrid(LINES, COLS, rows_);
  bkgdset(static_cast<chtype>(' ') | COLOR_PAIR(PairOf(0, 0)));
  erase();
  if (!place_.fits) {
    DrawNotice();
    return;
  }
  for (int index = 0; index < rows_ * kColumns; ++index) DrawCell(index);
}

void NcursesFrontEnd::Present(const Screen& frame) {
  if (frame.modeChanged || frame.rows != rows_) {
    mode_ = frame.mode;
    rows_ = frame.rows;
    DrawWhole();
  } else if (place_.fits) {
    for (int index = 0; index < rows_ * kColumns; ++index) {
      if (frame.changed.test(index)) DrawCell(index);
    }
  }
  refresh();
}

void NcursesFrontEnd::EndBy(int signal) {
  signals_.EndAs(signal);
  endingSignal_ = signal;
  throw ProgramEnd{128 + signal, {}};
}

void NcursesFrontEnd::EndOnSignal() {
  if (const int signal = signals_.EndingSignal(); signal != 0) EndBy(signal);
}

// After a resize or a stop the terminal's size, modes and contents are
// taken as unknown: all three are set again.
void NcursesFrontEnd::Redraw() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  reset_prog_mode();
  clearok(curscr, TRUE);
  PresentWhole();
}

void NcursesFrontEnd::ReadInput() {
  std::array<char, 4096> bytes;
  const ssize_t count = read(STDIN_FILENO, bytes.data(), bytes.size());
  if (count > 0) {
    decoder_.Feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)), Clock::now(), arrived());
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    EndBy(kHangUpSignal);  // the terminal is gone
  }
}

// Waits for input until `until` or the decoder's Esc deadline, whichever
// comes first, or without limit when neither is set. The watched signals
// are blocked everywhere but inside ppoll, so one that arrives just before
// the wait still ends it at once.
void NcursesFrontEnd::WaitForInput(std::optional<Clock::time_point> until) {
  EndOnSignal();
  if (signals_.TakeRedraw()) Redraw();
  if (const auto deadline = decoder_.Deadline(); deadline && (!until || *deadline < *until)) until = deadline;
  timespec timeout{};
  if (until) {
    const auto left = std::max<Clock::duration>(*until - Clock::now(), Clock::duration::zero());
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timeout = {static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
  }
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (ppoll(&input, 1, until ? &timeout : nullptr, &signals_.WaitMask()) > 0) {
    if ((input.revents & POLLIN) != 0) {
      ReadInput();
    } else if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      EndBy(kHangUpSignal);
    }
  }
  decoder_.Expire(Clock::now(), arrived());
  EndOnSignal();
  if (signals_.TakeRedraw()) Redraw();
}

}  // namespace

std::unique_ptr<TerminalFrontEnd> OpenTerminal(std::string& error) {
  auto frontEnd = std::make_unique<NcursesFrontEnd>();
  if (!frontEnd->Start(error)) return nullptr;
  return frontEnd;
}

}  // namespace talav::terminal
