// The door's view of the caller's screen: what the caller has been shown
// (the encoder's far screen), the screen now, and the cells presented
// since the caller last had them all. A frame is the difference between
// the two, with the overlays drawn over it as layers through the one
// encoder: the warning bar over the top row while a limit's warning is
// on show. When the caller's screen is too small for the form, the view
// has the notice that says so instead, and draws the form whole once it
// fits again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/screen.hpp"
#include "frontends/door/session_limits.hpp"
#include "frontends/door/telnet.hpp"
#include "kit/ansi/cell_encoder.hpp"

namespace talav::door {

class DoorView {
 public:
  // `boardCaller`: a BBS's caller, who leaves for the board, not off the line.
  DoorView(ansi::Charset charset, bool boardCaller);

  ansi::Charset charset() const { return charset_; }
  // Draws in `charset` from now on; whether that is a change (the caller's
  // screen is then drawn whole, the notice as well).
  bool UseCharset(ansi::Charset charset);
  // Text for the caller's screen: CP437 as it is, or each byte's glyph in UTF-8.
  std::string Text(std::string_view cp437) const;

  // The program's changes presented, to go out with the next frame.
  void Take(const Screen& frame);
  // A frame the caller's screen does not have yet, and a screen to put it on.
  bool Waiting() const { return (unsent_.any() || unsentWhole_) && !noticeShown_; }
  // The bytes that bring the caller's screen to `frame` with its overlays;
  // the caller is taken to have them from now on.
  std::string Frame(const Screen& frame);
  // A cursor position request, to follow a frame: the caller's terminal
  // answers it once it has shown the frame. The cursor (hidden) is taken
  // off the top row first, where an answer would read as a key.
  std::string Request();
  // The caller's screen size changed: whatever it shows is drawn again whole.
  void SizeChanged();

  // The notice for a screen of `size` that is too small for `rows` rows,
  // unless it is on show already for those rows. The first notice also
  // asks a terminal that can be resized from the line for the size it lacks.
  std::optional<std::string> Notice(int rows, WindowSize size);
  // The caller's own size asked back, where the notice asked for another
  // and the screen is now `size`; else nothing.
  std::string SizeGivenBack(std::optional<WindowSize> size) const;
  bool NoticeShown() const { return noticeShown_; }

  // The warning bar goes over the top row with the next frame, the
  // frame's changes so far with it.
  void Warn(LimitKind kind, const Screen& frame);
  // The top row comes back as the program drew it.
  void TakeWarningDown();
  std::optional<LimitKind> Warning() const { return warning_; }

 private:
  void MarkTopRow();

  ansi::Charset charset_;
  bool boardCaller_;
  ansi::CellEncoder encoder_;
  // The cells presented since the caller's screen last had them all.
  ScreenMarks unsent_;
  bool unsentWhole_ = false;
  bool noticeShown_ = false;
  int noticeRows_ = 0;
  std::optional<WindowSize> resizedFrom_;  // the caller's size when the notice asked for another
  std::optional<LimitKind> warning_;       // on show over the top row
};

}  // namespace talav::door
