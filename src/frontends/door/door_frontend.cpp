// The door session: the caller's size learned and followed, frames sent
// as the line takes them, keys decoded into a bounded queue, and the
// session's rules kept while the door sleeps.
#include "frontends/door/door_frontend.hpp"

#include <algorithm>
#include <utility>

#include "console/program_end.hpp"
#include "kit/ansi/door_sequences.hpp"

namespace talav::door {
namespace {

constexpr char kHangUpKey = 0x18;  // Ctrl+X, while the screen is too small

}  // namespace

DoorFrontEnd::DoorFrontEnd(Transport& transport, const DoorSettings& settings, ClockReader now)
    : FramedFrontEnd(now),
      settings_(settings),
      line_(transport, settings.telnet, now),
      view_(settings.charset.value_or(ansi::Charset::kCp437), settings.dropFile),
      rules_(now, settings.idle, settings.timeLeft, settings.sessionLimit),
      decoder_(settings.escapeWait),
      caller_(settings.charset, settings.dropFile) {
  decoder_.TakeCursorReports();
  if (settings.dropFile) line_.pacer().FarSideHoldsAll();  // a board takes all, read or not
}

// Bytes for the caller's screen; they go after what waits for the line,
// and never wait themselves.
void DoorFrontEnd::Send(std::string bytes, Request request) {
  if (lineClosed_ || (bytes.empty() && request == Request::kNone)) return;
  OnLine([&] { line_.Send(std::move(bytes), request); });
}

bool DoorFrontEnd::FrameWaiting() const { return view_.Waiting() && !lineClosed_ && Fits(frame().rows); }

// The difference between what the caller has and the screen now, once the
// line can take it; until then the changes gather.
void DoorFrontEnd::SendFrame() {
  if (FrameWaiting()) SendWaitingFrame();
}

// A frame known to wait, once the line can take it.
void DoorFrontEnd::SendWaitingFrame() {
  if (!OnLine([&] { return line_.pacer().ReadyForMore(); })) return;
  std::string out = view_.Frame(frame());
  const Request request = line_.pacer().RequestFor(out.size());
  if (request == Request::kCursorReport) out += view_.Request();
  ChargeIfBought(out.size());
  Send(std::move(out), request);
}

// A whole redraw that the caller's own input brought (a new size or
// character set) costs its reading allowance what it sends, so that
// toggling costs no more than typing.
void DoorFrontEnd::ChargeIfBought(std::size_t bytes) {
  if (!redrawBought_) return;
  redrawBought_ = false;
  line_.ChargeRedraw(bytes);
}

void DoorFrontEnd::EndBy(Ending ending) {
  if (!ended_) ending_ = ending;  // the first cause counts
  ended_ = true;
  if (LineGone(ending)) lineClosed_ = true;
  throw ProgramEnd{EndingStatus(), {}};
}

bool DoorFrontEnd::Start() {
  try {
    OnLine([&] { line_.Open(); });
    if (auto pty = line_.transport().TerminalSize()) caller_.SizeFromTerminal(*pty);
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
  if (!view_.UseCharset(charset)) return;
  if (!started_) return;
  redrawBought_ = true;
  PresentWhole();
}

void DoorFrontEnd::Finish() {
  ended_ = true;  // how the session ended is settled; the goodbye cannot change it
  if (lineClosed_) return;
  // Stopped by the service (a SIGTERM as the board or talav-web goes down):
  // the caller is told, not left with a screen that no longer answers.
  if (ending_ == Ending::kSignal) SayGoodbye("THE BOARD IS CLOSING. GOODBYE!");
  std::string out = view_.SizeGivenBack(caller_.Size()) + std::string(ansi::kGiveBack);
  if (!farewell_.empty()) out += view_.Text(farewell_) + "\r\n";
  try {
    line_.SendLast(std::move(out));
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
  view_.SizeChanged();
  redrawBought_ = true;
  PresentWhole();
}

void DoorFrontEnd::Present(const Screen& frame) {
  if (!Fits(frame.rows)) {
    if (auto notice = view_.Notice(frame.rows, *caller_.Size())) {
      ChargeIfBought(notice->size());
      Send(std::move(*notice));
    }
    return;
  }
  view_.Take(frame);
  SendFrame();
}

void DoorFrontEnd::TakeKeys(KeyQueue& decoded) {
  if (decoded.empty()) return;
  rules_.KeyArrived();
  line_.pacer().Heard();
  if (view_.NoticeShown()) AskSizeAgain();
  if (view_.Warning() == LimitKind::kIdle) {
    view_.TakeWarningDown();
    SendFrame();
  }
  for (auto& key : decoded) {
    if (view_.NoticeShown() && key == KeyText(1, kHangUpKey)) EndBy(Ending::kHungUp);
    if (arrived().size() >= kLongestKeyQueue) {
      ++droppedKeys_;
      continue;
    }
    arrived().push_back(std::move(key));
  }
  decoded.clear();
}

// Every source of the caller's size and encoding heard from; the latest
// size counts. Only a read that took bytes, or a resize, can tell anything
// new: a wait that only timed out (most of an animation's) leaves it all.
void DoorFrontEnd::LearnSize() {
  const bool resized = line_.transport().TakeResize();
  if (!line_.Heard() && !resized) return;
  if (auto naws = line_.telnet().TakeWindowSize()) caller_.SizeFromTelnet(*naws);
  // Past the probe's two, a paced terminal's reports are its answers, but
  // for the size asked again (asked only while no answer is awaited).
  while (auto report = decoder_.TakeCursorReport()) {
    if (std::exchange(sizeAsked_, false)) {
      caller_.CursorReport(report->row, report->column);
    } else if (line_.pacer().TakeCursorReport(caller_.ProbeAnswered())) {
      // The answer to a frame's request.
    } else if (caller_.Answers() && report->row == ansi::kProbeRow && report->column <= ansi::kProbeColumnCp437) {
      // The probe's cell again: a terminal that answers twice. Not a size.
    } else {
      caller_.CursorReport(report->row, report->column);
    }
  }
  if (resized) {
    if (auto pty = line_.transport().TerminalSize()) caller_.SizeFromTerminal(*pty);
  }
  if (settings_.telnet) caller_.TelnetFindings(line_.telnet());
  if (started_) UseEncoding();
  if (caller_.TakeSizeChange()) SizeChanged();
}

// The size asked again while the notice shows, one question at a time,
// never while a frame's answer is awaited (so that the next report is
// this one's answer); one not answered within kSizeRecheck is asked anew.
void DoorFrontEnd::AskSizeAgain() {
  nextSizeAsk_ = Now() + kSizeRecheck;
  if (lineClosed_ || line_.pacer().AwaitedSince()) return;
  if (sizeAsked_ && Now() - sizeAskedAt_ < kSizeRecheck) return;
  Send(std::string(ansi::kSizeProbe));
  sizeAsked_ = true;
  sizeAskedAt_ = Now();
}

// A wait with no limit is the program's for a key: what it has drawn is
// the final picture, which goes where the pacer held an animation's frames.
// The clock is read once before the sleep and once after it, and each
// part is told the time: most of an animation's wakes only timed out, and
// cost little more than the sleep itself. Nothing of the view changes in
// the sleep, so whether a frame waits is asked once.
void DoorFrontEnd::ReadOnce(std::optional<Clock::time_point> until) {
  if (line_.pacer().Settled(!until)) SendFrame();
  auto limit = rules_.NextDeadline();
  if (view_.NoticeShown()) {
    if (Now() >= nextSizeAsk_) AskSizeAgain();
    limit = std::min(limit, nextSizeAsk_);
  }
  until = until ? std::min(*until, limit) : limit;
  const std::size_t keyRoom = kLongestKeyQueue - std::min(arrived().size(), kLongestKeyQueue);
  const bool waiting = FrameWaiting();
  std::string data;
  bool dry = false;
  const auto asked = Now();
  OnLine([&] { dry = line_.Read(until, decoder_.Deadline(), keyRoom, waiting, data, asked); });
  const auto woke = Now();
  if (waiting) SendWaitingFrame();
  OnLine([&] { line_.SendReplies(); });
  DecodeKeys(data, dry, asked, woke);
  LearnSize();
  line_.ChoosePacing(caller_.Answers());
  CheckLimits(woke);
}

// Bytes that waited in the caller's buffers while the door held back (it
// did not read, or a read stopped at its bound) came no later than the
// moment it began to: a key the hold cut in two is still one key, and a
// key cut off is settled only once the line was read dry. A wake that
// brought nothing, with nothing begun, leaves the decoder alone.
void DoorFrontEnd::DecodeKeys(const std::string& data, bool dry, Clock::time_point asked, Clock::time_point now) {
  if (!dry && !heldSince_) heldSince_ = asked;
  const auto arrival = heldSince_.value_or(now);
  if (dry) heldSince_.reset();
  if (data.empty() && !decoder_.Deadline()) return;
  decoded_.clear();
  decoder_.Feed(data, arrival, decoded_);
  if (dry) decoder_.Expire(now, decoded_);
  TakeKeys(decoded_);
}

// The pacer's stall first: a caller who is gone gets no farewell.
void DoorFrontEnd::CheckLimits(Clock::time_point now) {
  OnLine([&] { line_.pacer().Look(now); });
  if (const auto over = rules_.Over(now)) {
    farewell_ = over->farewell;
    EndBy(over->ending);
  }
  if (const auto warning = rules_.TakeWarning(now)) {
    view_.Warn(*warning, frame());
    SendFrame();
  }
}

void DoorFrontEnd::WaitForInput(std::optional<Clock::time_point> until) { ReadOnce(until); }

}  // namespace talav::door
