// What the door knows of its caller's terminal: its size, from whichever
// source spoke last (telnet's NAWS, the answer to the size probe, the
// pseudo-terminal), and how it reads bytes above 127, from the first
// source that can tell (an option, the probe's cursor report, telnet's
// CHARSET, a telnet terminal type), or a default that fits the way the
// caller came (CP437 for a BBS's drop file, UTF-8 otherwise).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frontends/door/telnet.hpp"
#include "kit/ansi/cell_encoder.hpp"

namespace talav::door {

// Where the encoding came from, strongest first.
enum class EncodingSource {
  kOption,           // --utf8 or --cp437
  kCursorReport,     // the probe's character moved the cursor one column or two
  kTelnetCharset,    // RFC 2066
  kTerminalType,     // a telnet TTYPE name
  kDropFileDefault,  // no answer; a BBS caller
  kDefault,          // no answer; any other caller
};

struct EncodingFinding {
  ansi::Charset charset = ansi::Charset::kUtf8;
  EncodingSource source = EncodingSource::kDefault;
  std::string terminalType;  // the TTYPE name that told it, if that was the source
};

// "UTF-8, from the terminal's cursor report", for the log line.
std::string Described(const EncodingFinding& finding);

class CallerTerminal {
 public:
  CallerTerminal(std::optional<ansi::Charset> forced, bool dropFile);

  void SizeFromTelnet(WindowSize size);
  void SizeFromTerminal(WindowSize size);
  // A cursor position report: the first one that fits the encoding probe's
  // cell tells the encoding; any other is the size probe's answer.
  void CursorReport(int row, int column);
  // What the telnet layer has learnt of the client so far.
  void TelnetFindings(const TelnetFilter& telnet);

  // The size, if any source gave one with both sides above zero.
  std::optional<WindowSize> Size() const { return size_; }
  // A size that differs from the last one taken, once.
  std::optional<WindowSize> TakeSizeChange();

  // Whether the start can stop waiting: the size and the encoding are
  // known, or the size probe was answered (its answer comes after the
  // encoding probe's) and no terminal type is still on its way, since a
  // report that settles nothing leaves the type to tell the encoding.
  bool Settled() const;
  // Whether the terminal answered the start's probe at all, and in full.
  bool Answers() const { return reports_ > 0; }
  bool ProbeAnswered() const { return reports_ >= 2; }
  // The encoding as the strongest finding so far has it.
  EncodingFinding Encoding() const;

 private:
  void NewSize(WindowSize size);

  std::optional<ansi::Charset> forced_;
  bool dropFile_;
  std::optional<WindowSize> size_;
  std::optional<WindowSize> taken_;
  bool sizeReported_ = false;
  int reports_ = 0;
  std::optional<ansi::Charset> measured_;
  std::optional<ansi::Charset> telnetCharset_;
  std::optional<EncodingFinding> typed_;
  bool typesPending_ = false;  // telnet may still name the terminal
};

}  // namespace talav::door
