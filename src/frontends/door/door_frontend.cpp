// The door session: the caller's size learned and followed, frames sent
// as the line takes them, keys decoded into a bounded queue, and the
// session's limits kept while the door sleeps.
#include "frontends/door/door_frontend.hpp"

#include <algorithm>
#include <csignal>
#include <utility>

#include "kit/ansi/door_sequences.hpp"
#include "kit/ansi/sgr_colours.hpp"
#include "console/exit_status.hpp"
#include "console/program_end.hpp"

namespace talav::door {
namespace {

constexpr char kHangUpKey = 0x18;  // Ctrl+X, while the screen is too small

InputCharset InputOf(ansi::Charset charset) {
  return charset == ansi::Charset::kUtf8 ? InputCharset::kUtf8 : InputCharset::kCp437;
}

// A BBS caller's terminal draws the PC's glyph for every byte but these:
// NUL, bell, backspace, tab, line feed, carriage return and Esc.
const ansi::ControlBytes& CallerControls() {
  static const ansi::ControlBytes controls = [] {
    ansi::ControlBytes bytes;
    for (int b : {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1B}) bytes.set(b);
    return bytes;
  }();
  return controls;
}

// A BBS screen is drawn from the top-left corner, in the 16 ANSI colours;
// a caller's terminal erases in the current background.
ansi::EncoderSetup EncoderSetupOf(ansi::Charset charset) {
  ansi::EncoderSetup setup;
  setup.charset = charset;
  setup.controls = CallerControls();
  setup.palette = ansi::PcAnsiPalette();
  setup.eraseScreen = "\x1b[2J";
  return setup;
}

// The session's ending when the line closes under a read or a write.
Ending EndingOf(const LineClosed& closed) {
  switch (closed.why) {
    case LineEnd::kSignal: return Ending::kSignal;
    case LineEnd::kStalled: return Ending::kStalled;
    case LineEnd::kNone:
    case LineEnd::kCarrierLost: break;
  }
  return Ending::kCarrierLost;
}

}  // namespace

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::kProgram: return "the program ended";
    case Ending::kHungUp: return "the caller hung up with Ctrl+X";
    case Ending::kCarrierLost: return "carrier lost";
    case Ending::kSignal: return "ended by a signal";
    case Ending::kStalled: return "the caller stopped reading";
    case Ending::kIdle: return "idle too long";
    case Ending::kTimeUp: return "time on the board used up";
  }
  return "?";
}

DoorFrontEnd::DoorFrontEnd(Connection& connection, const DoorSettings& settings)
    : connection_(connection),
      settings_(settings),
      decoder_(settings.escapeWait, InputOf(settings.charset.value_or(ansi::Charset::kCp437))),
      encoder_(EncoderSetupOf(settings.charset.value_or(ansi::Charset::kCp437))),
      limits_(Clock::now(), settings.idle, settings.timeLeft),
      caller_(settings.charset, settings.dropFile),
      charset_(settings.charset.value_or(ansi::Charset::kCp437)),
      allowance_(Clock::now()) {
  decoder_.TakeCursorReports();
}

int DoorFrontEnd::EndingStatus() const {
  switch (ending_) {
    case Ending::kSignal: return ExitStatus(StopCause::kSignal, EndingSignal());
    case Ending::kCarrierLost:
    case Ending::kStalled: return ExitStatus(StopCause::kLineLost);
    default: return 0;
  }
}

// Text for the caller's screen: CP437 as it is, or each byte's glyph in UTF-8.
std::string DoorFrontEnd::Text(std::string_view cp437) const {
  std::string out;
  for (char c : cp437) ansi::AppendGlyph(static_cast<std::uint8_t>(c), charset_, out, CallerControls());
  return out;
}

void DoorFrontEnd::Send(std::string bytes) {
  if (settings_.telnet) bytes = EscapedForTelnet(bytes);
  SendRaw(bytes);
}

// Bytes as they are: telnet commands, or data already escaped. They go
// after what waits for the line, and never wait themselves.
void DoorFrontEnd::SendRaw(const std::string& bytes) {
  if (lineClosed_ || bytes.empty()) return;
  try {
    connection_.Offer(bytes);
  } catch (const LineClosed& closed) {
    EndBy(EndingOf(closed));
  }
}

// A frame the caller's screen does not have yet, and a screen to put it on.
bool DoorFrontEnd::FrameWaiting() const {
  return (unsent_.any() || unsentWhole_) && !noticeShown_ && !lineClosed_ && Fits(frame().rows);
}

// The difference between what the caller has and the screen now, once the
// line can take it; until then the changes gather.
void DoorFrontEnd::SendFrame() {
  if (!FrameWaiting()) return;
  try {
    if (!connection_.ReadyForMore()) return;
  } catch (const LineClosed& closed) {
    EndBy(EndingOf(closed));
  }
  Screen shown = frame();
  shown.changed = unsent_;
  shown.modeChanged = unsentWhole_;
  unsent_.reset();
  unsentWhole_ = false;
  std::string out;
  Encode(shown, out);
  Send(std::move(out));
}

void DoorFrontEnd::EndBy(Ending ending) {
  if (!ended_) ending_ = ending;  // the first cause counts
  ended_ = true;
  if (ending == Ending::kCarrierLost || ending == Ending::kStalled) lineClosed_ = true;
  throw ProgramEnd{EndingStatus(), {}};
}

bool DoorFrontEnd::Start() {
  try {
    if (settings_.telnet) SendRaw(TelnetOpening());
    if (auto pty = connection_.TerminalSize()) caller_.SizeFromTerminal(*pty);
    caller_.TakeSizeChange();  // nothing is drawn yet
    Send(std::string(ansi::kTakeOver) + std::string(ansi::kSizeAndEncodingProbe));
    const auto until = Now() + kSizeWait;
    while (!caller_.Settled() && Now() < until) ReadOnce(until);
    UseEncoding();
  } catch (const ProgramEnd&) {
    return false;
  }
  started_ = true;
  return true;
}

// Draws in the encoding the caller's terminal was found to read. A finding
// that changes it once the form is on show (a probe's answer that came
// late) brings the whole screen again in the new one.
void DoorFrontEnd::UseEncoding() {
  const ansi::Charset charset = caller_.Encoding().charset;
  if (charset == charset_) return;
  charset_ = charset;
  decoder_.UseCharset(InputOf(charset));
  encoder_ = ansi::CellEncoder(EncoderSetupOf(charset));
  if (!started_) return;
  noticeShown_ = false;
  noticeRows_ = 0;
  PresentWhole();
}

void DoorFrontEnd::Finish() {
  ended_ = true;  // how the session ended is settled; the goodbye cannot change it
  if (lineClosed_) return;
  std::string out(ansi::kGiveBack);
  if (!farewell_.empty()) out += Text(farewell_) + "\r\n";
  try {
    connection_.Send(settings_.telnet ? EscapedForTelnet(out) : out);
  } catch (const LineClosed&) {
  }
}

bool DoorFrontEnd::Fits(int rows) const {
  const auto size = caller_.Size();
  return !size || (size->columns >= kColumns && size->rows >= rows);
}

void DoorFrontEnd::SizeChanged() {
  if (!started_) return;  // nothing drawn yet
  // Whatever the caller shows now, it is drawn again whole: the form, or
  // the notice with the new size.
  noticeRows_ = 0;
  encoder_.Forget();
  PresentWhole();
}

// The notice in plain text from the top-left corner, short lines for
// narrow screens.
void DoorFrontEnd::ShowTooSmall(int rows) {
  if (noticeShown_ && noticeRows_ == rows) return;
  const std::string times = charset_ == ansi::Charset::kUtf8 ? "\xC3\x97" : "x";
  const std::string wanted = "80" + times + std::to_string(rows);
  const WindowSize size = *caller_.Size();
  const std::string have = std::to_string(size.columns) + times + std::to_string(size.rows);
  std::string out(ansi::kClearHome);
  out += "THIS FORM NEEDS AN " + wanted + " SCREEN\r\n\r\n";
  out += "YOURS IS " + have + ". SWITCH YOUR TERMINAL\r\n";
  out += "TO " + wanted + " AND THE FORM COMES BACK,\r\n";
  // A board's caller leaves for the board's menu, not off the line.
  out += settings_.dropFile ? "OR PRESS CTRL+X TO GO BACK TO THE BOARD.\r\n" : "OR PRESS CTRL+X TO HANG UP.\r\n";
  Send(out);
  encoder_.Forget();
  unsent_.reset();
  unsentWhole_ = true;  // the frame that follows the notice is drawn whole
  noticeShown_ = true;
  noticeRows_ = rows;
}

// The frame as the caller sees it: with the warning, while one is on
// show, written over its top row. The encoder sends only the cells that
// differ from what the caller's screen holds, so the row costs nothing
// while it stays as it is.
void DoorFrontEnd::Encode(const Screen& frame, std::string& out) {
  if (!warning_) {
    encoder_.Encode(frame, out);
    return;
  }
  Screen shown = frame;
  std::string_view text = *warning_ == LimitKind::kIdle
                              ? " NO KEY FOR A WHILE: PRESS A KEY WITHIN A MINUTE TO STAY ON THE LINE"
                              : " ONE MINUTE OF YOUR TIME ON THE BOARD IS LEFT";
  const std::uint8_t colour = frame.mode == kGraphicsMode ? 14 : 0x4E;  // yellow (on red in text mode)
  for (int column = 1; column <= kColumns; ++column) {
    const auto index = static_cast<std::size_t>(column - 1);
    shown.At(1, column) = Cell{index < text.size() ? static_cast<std::uint8_t>(text[index]) : std::uint8_t{' '}, colour};
    shown.changed.set(Screen::Index(1, column));
  }
  encoder_.Encode(shown, out);
}

void DoorFrontEnd::Present(const Screen& frame) {
  if (!Fits(frame.rows)) {
    ShowTooSmall(frame.rows);
    return;
  }
  // After the notice the encoder knows nothing of the caller's screen, so
  // this frame is drawn whole.
  noticeShown_ = false;
  unsent_ |= frame.changed;
  unsentWhole_ = unsentWhole_ || frame.modeChanged;
  SendFrame();
}

// The warning goes out with the next frame, and the frame's changes so
// far with it.
void DoorFrontEnd::ShowWarning() {
  unsent_ |= frame().changed;
  for (int column = 1; column <= kColumns; ++column) unsent_.set(Screen::Index(1, column));
  SendFrame();
}

// The warning's row comes back as the program drew it.
void DoorFrontEnd::TakeWarningDown() {
  warning_.reset();
  for (int column = 1; column <= kColumns; ++column) unsent_.set(Screen::Index(1, column));
  SendFrame();
}

void DoorFrontEnd::TakeKeys(KeyQueue& decoded) {
  if (decoded.empty()) return;
  limits_.KeyArrived(Now());
  if (warning_ == LimitKind::kIdle) TakeWarningDown();
  for (auto& key : decoded) {
    if (noticeShown_ && key == KeyText(1, kHangUpKey)) EndBy(Ending::kHungUp);
    if (arrived().size() >= kLongestKeyQueue) {
      ++droppedKeys_;
      continue;
    }
    arrived().push_back(std::move(key));
  }
  decoded.clear();
}

// Every source of the caller's size and encoding heard from; the latest
// size counts.
void DoorFrontEnd::LearnSize() {
  if (auto naws = telnet_.TakeWindowSize()) caller_.SizeFromTelnet(*naws);
  while (auto report = decoder_.TakeCursorReport()) caller_.CursorReport(report->row, report->column);
  if (connection_.TakeResize()) {
    if (auto pty = connection_.TerminalSize()) caller_.SizeFromTerminal(*pty);
  }
  if (settings_.telnet) caller_.TelnetFindings(telnet_);
  if (started_) UseEncoding();
  if (caller_.TakeSizeChange()) SizeChanged();
}

void DoorFrontEnd::ReadOnce(std::optional<Clock::time_point> until) {
  if (const auto deadline = decoder_.Deadline()) until = until ? std::min(*until, *deadline) : *deadline;
  const auto limit = limits_.NextDeadline();
  until = until ? std::min(*until, limit) : limit;
  // A full key queue is not read, nor more than the allowance: the
  // caller's own window closes, and a flood costs nothing.
  const std::size_t keyRoom = kLongestKeyQueue - std::min(arrived().size(), kLongestKeyQueue);
  const std::size_t allowed = allowance_.Room(Now());
  const std::size_t room =
      std::min(keyRoom, settings_.telnet ? allowed * InputAllowance::kCommandsPerKeyByte : allowed);
  if (room == 0 && keyRoom > 0) until = std::min(*until, allowance_.NextByte());
  std::string bytes;
  try {
    connection_.WaitAndRead(until, bytes, room > 0, FrameWaiting(), std::min(room, Connection::kLongestRead));
  } catch (const LineClosed& closed) {
    EndBy(EndingOf(closed));
  }
  SendFrame();
  const auto now = Now();
  KeyQueue decoded;
  if (settings_.telnet) {
    std::string data;
    telnet_.Feed(bytes, data);
    allowance_.Took(data.size(), bytes.size() - std::min(data.size(), bytes.size()));
    SendRaw(telnet_.TakeReplies());
    decoder_.Feed(data, now, decoded);
  } else {
    allowance_.Took(bytes.size());
    decoder_.Feed(bytes, now, decoded);
  }
  decoder_.Expire(now, decoded);
  TakeKeys(decoded);
  LearnSize();
  CheckLimits();
}

void DoorFrontEnd::CheckLimits() {
  const auto now = Now();
  if (const auto over = limits_.Over(now)) {
    farewell_ = *over == LimitKind::kIdle
                    ? "NO KEY FOR " + std::to_string(settings_.idle.count() / 60) + " MINUTES. GOODBYE!"
                    : std::string("YOUR TIME ON THE BOARD IS UP. GOODBYE!");
    EndBy(*over == LimitKind::kIdle ? Ending::kIdle : Ending::kTimeUp);
  }
  if (const auto warning = limits_.TakeWarning(now)) {
    warning_ = warning;
    ShowWarning();
  }
}

void DoorFrontEnd::WaitForInput(std::optional<Clock::time_point> until) { ReadOnce(until); }

}  // namespace talav::door
