// The frames of the watched front ends: merging, the moments a frame is
// presented, and the waits between them.
#include "kit/framed_frontend.hpp"

#include <utility>

#include "kit/pace.hpp"

namespace talav {

FramedFrontEnd::FramedFrontEnd(ClockReader now) : now_(std::move(now)) {
  // Until the console's first Show, the glass shows a blank text screen.
  frame_.cells.fill(Cell{' ', 7});
  frame_.changed.reset();
  frame_.modeChanged = false;
}

void FramedFrontEnd::Show(const Screen& screen) {
  const bool held = heldSince_.has_value();
  const Clock::time_point now = Now();
  // Only the cells marked as changed differ from the frame's copy: a print
  // copies the few it made, not the whole screen.
  if (screen.modeChanged) {
    frame_.changed.set();
    frame_.modeChanged = true;
    frame_.cells = screen.cells;
  } else {
    ForEachMarked(screen.changed, kColumns * kMaxRows, [&](int index) {
      frame_.cells[index] = screen.cells[index];
      frame_.changed.set(static_cast<std::size_t>(index));
    });
  }
  frame_.mode = screen.mode;
  frame_.rows = screen.rows;
  frame_.cursorRow = screen.cursorRow;
  frame_.cursorColumn = screen.cursorColumn;
  frame_.colour = screen.colour;
  if (!held) {
    heldSince_ = now;
  } else if (now - *heldSince_ >= kLongestHold) {
    PresentChanges();
  }
}

void FramedFrontEnd::PresentFrame() {
  Present(frame_);
  frame_.changed.reset();
  frame_.modeChanged = false;
  heldSince_.reset();
}

void FramedFrontEnd::PresentChanges() {
  if (frame_.changed.any() || frame_.modeChanged) PresentFrame();
}

void FramedFrontEnd::PresentWhole() {
  frame_.changed.set();
  frame_.modeChanged = true;
  PresentFrame();
}

void FramedFrontEnd::WaitUntil(Clock::time_point until) {
  while (Now() < until) {
    WaitForInput(until);
    PresentChanges();
  }
}

void FramedFrontEnd::Pace() {
  const Clock::time_point until = Now() + kAnimationStep;
  PresentFrame();
  WaitUntil(until);
}

void FramedFrontEnd::CollectKeys(KeyQueue& queue) {
  PresentFrame();
  while (arrived_.empty()) {
    WaitForInput(std::nullopt);
    PresentChanges();
  }
  while (!arrived_.empty()) {
    queue.push_back(std::move(arrived_.front()));
    arrived_.pop_front();
  }
}

void FramedFrontEnd::CollectKeysAfter(std::chrono::milliseconds pause, KeyQueue& queue) {
  const Clock::time_point until = Now() + pause;
  PresentFrame();
  WaitUntil(until);
  while (!arrived_.empty()) {
    queue.push_back(std::move(arrived_.front()));
    arrived_.pop_front();
  }
}

}  // namespace talav
