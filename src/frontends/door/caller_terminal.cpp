// The caller's size and encoding, gathered from every source and settled
// by strength.
#include "frontends/door/caller_terminal.hpp"

#include "frontends/door/drop_file.hpp"
#include "kit/ansi/door_sequences.hpp"

namespace talav::door {
namespace {

ansi::Charset CharsetOf(TelnetCharset charset) {
  return charset == TelnetCharset::kUtf8 ? ansi::Charset::kUtf8 : ansi::Charset::kCp437;
}

}  // namespace

std::string Described(const EncodingFinding& finding) {
  std::string text = finding.charset == ansi::Charset::kUtf8 ? "UTF-8" : "CP437";
  switch (finding.source) {
    case EncodingSource::kOption: return text + " by the command line";
    case EncodingSource::kCursorReport: return text + " from the terminal's cursor report";
    case EncodingSource::kTelnetCharset: return text + " from telnet CHARSET";
    // The caller named the type: quoted as the alias is, so the log line
    // still reads one way only.
    case EncodingSource::kTerminalType: return text + " from the terminal type " + Quoted(finding.terminalType);
    case EncodingSource::kDropFileDefault: return text + " as no answer came (a drop file)";
    case EncodingSource::kDefault: return text + " as no answer came";
  }
  return text;
}

CallerTerminal::CallerTerminal(std::optional<ansi::Charset> forced, bool dropFile)
    : forced_(forced), dropFile_(dropFile) {}

void CallerTerminal::NewSize(WindowSize size) {
  if (size.columns <= 0 || size.rows <= 0) return;  // a client that does not know
  size_ = size;
}

void CallerTerminal::SizeFromTelnet(WindowSize size) { NewSize(size); }

void CallerTerminal::SizeFromTerminal(WindowSize size) { NewSize(size); }

void CallerTerminal::CursorReport(int row, int column) {
  const bool first = reports_++ == 0;
  if (first && row == ansi::kProbeRow && (column == ansi::kProbeColumnUtf8 || column == ansi::kProbeColumnCp437)) {
    measured_ = column == ansi::kProbeColumnUtf8 ? ansi::Charset::kUtf8 : ansi::Charset::kCp437;
    return;
  }
  sizeReported_ = true;
  NewSize(WindowSize{column, row});
}

void CallerTerminal::TelnetFindings(const TelnetFilter& telnet) {
  if (const auto charset = telnet.Charset()) telnetCharset_ = CharsetOf(*charset);
  typesPending_ = false;
  if (typed_) return;
  for (const std::string& name : telnet.TerminalTypes()) {
    if (const auto charset = CharsetOfTerminalType(name)) {
      typed_ = EncodingFinding{CharsetOf(*charset), EncodingSource::kTerminalType, name};
      return;
    }
  }
  typesPending_ = !telnet.TerminalTypesDone();
}

std::optional<WindowSize> CallerTerminal::TakeSizeChange() {
  if (!size_ || size_ == taken_) return std::nullopt;
  taken_ = size_;
  return size_;
}

bool CallerTerminal::Settled() const {
  const bool encodingKnown =
      Encoding().source != EncodingSource::kDefault && Encoding().source != EncodingSource::kDropFileDefault;
  if (sizeReported_) return encodingKnown || !typesPending_;
  return size_ && encodingKnown;
}

EncodingFinding CallerTerminal::Encoding() const {
  if (forced_) return {*forced_, EncodingSource::kOption, {}};
  if (measured_) return {*measured_, EncodingSource::kCursorReport, {}};
  if (telnetCharset_) return {*telnetCharset_, EncodingSource::kTelnetCharset, {}};
  if (typed_) return *typed_;
  if (dropFile_) return {ansi::Charset::kCp437, EncodingSource::kDropFileDefault, {}};
  return {ansi::Charset::kUtf8, EncodingSource::kDefault, {}};
}

}  // namespace talav::door
