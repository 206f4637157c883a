// What every front end that a person watches shares: the frames. The
// console changes its cells at once and hands each change to Show, but a
// print is on the screen for microseconds before the next one; sending
// each on its own costs a terminal's line or a window's present per print.
// So Show only merges the changes into the front end's own copy of the
// screen, and the changes are put on the glass together, as one frame:
//   - at every Pace, before the pause (a frame, even if nothing changed);
//   - before every wait for a key (the same);
//   - at the next Show once a change has waited 8 ms (half a display
//     frame), so nothing a person could see is held back.
// A front end built on this supplies two things: how a frame is put on the
// glass (Present) and how it waits for input (WaitForInput).
#pragma once

#include <chrono>
#include <optional>

#include "console/frontend.hpp"
#include "console/screen.hpp"
#include "kit/clock.hpp"

namespace talav {

class FramedFrontEnd : public FrontEnd {
 public:
  using ClockReader = talav::ClockReader;

  // The longest a change waits for its frame while the program draws on.
  static constexpr std::chrono::milliseconds kLongestHold{8};

  // `now` reads the clock; tests give one of their own.
  explicit FramedFrontEnd(ClockReader now = &Clock::now);

  void Show(const Screen& screen) final;
  // Presents the frame, then waits out the rest of the animation's step,
  // reading keys meanwhile.
  void Pace() final;
  // Presents the frame, then waits until at least one key has arrived.
  void CollectKeys(KeyQueue& queue) final;
  void CollectKeysAfter(std::chrono::milliseconds pause, KeyQueue& queue) final;

 protected:
  // Puts the frame on the glass: the cells marked in frame.changed, or,
  // when frame.modeChanged is set, the whole grid of frame.rows rows (the
  // mode changed, or what the glass holds is unknown).
  virtual void Present(const Screen& frame) = 0;

  // Waits until input comes or `until` passes (with no limit when it is
  // nullopt), and appends the keys that came to arrived(). It may return
  // early for any reason (a signal, a resize, an Esc deadline); the callers
  // loop. Throws ProgramEnd when the input has ended for good.
  virtual void WaitForInput(std::optional<Clock::time_point> until) = 0;

  KeyQueue& arrived() { return arrived_; }
  // The cells as the program last drew them, presented or not.
  const Screen& frame() const { return frame_; }
  Clock::time_point Now() const { return now_(); }
  // Presents the frame: what changed since the last one (possibly nothing).
  void PresentFrame();
  // Presents the frame if anything changed since the last one.
  void PresentChanges();
  // Presents the whole grid now: after a resize, or when the far side may
  // have lost what it showed.
  void PresentWhole();

 private:
  void WaitUntil(Clock::time_point until);

  ClockReader now_;
  Screen frame_;
  std::optional<Clock::time_point> heldSince_;  // the oldest change not yet presented
  KeyQueue arrived_;
};

}  // namespace talav
