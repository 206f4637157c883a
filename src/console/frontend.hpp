// The one small interface between the console and whatever shows it: an
// in-memory screen for scripts, a terminal, a window, or the terminal of a
// door's caller at the far end of a line. A front end draws the cells the
// console marks as changed and turns the platform's keys into PC key
// texts; it knows none of the display's rules.
#pragma once

#include <chrono>
#include <deque>
#include <string>

#include "console/screen.hpp"

namespace talav {

// A key text: "" (no key), one CP437 byte, or byte 0 and a PC scan code.
using KeyText = std::string;
using KeyQueue = std::deque<KeyText>;

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Cells of `screen` changed (see Screen::changed and Screen::modeChanged).
  // The console clears the marks when this returns. On the PC every print
  // reached video memory at once; here a change reaches the glass within
  // the same display frame: a front end that a person watches may gather
  // the changes and show them together, at the latest at the next Pace or
  // wait for a key, and never more than 8 ms after the change while the
  // program keeps drawing (see FramedFrontEnd). Whatever watches the
  // console itself (traces, snapshots) still sees every change at once.
  virtual void Show(const Screen& screen) = 0;

  // One iteration of the keystroke animation has been drawn: show it and
  // wait the animation's constant step, so a person can follow the comets.
  virtual void Pace() = 0;

  // Append every keystroke that has arrived, in arrival order. With none
  // waiting it shows the screen and sleeps until one arrives: the
  // program's loops poll for keys without pause, and a poll that finds
  // none would otherwise spin. A front end whose input has ended for good
  // (script used up, window closed, terminal hung up) throws ProgramEnd.
  virtual void CollectKeys(KeyQueue& queue) = 0;

  // The fatal stop's short pause: show the screen, wait `pause`, then
  // append the keystrokes that arrived before and during it, without
  // waiting for one. Throws ProgramEnd as CollectKeys does.
  virtual void CollectKeysAfter(std::chrono::milliseconds pause, KeyQueue& queue) = 0;

  // Keyboard and screen are a person's console: the fatal stop then waits
  // for a key before the program ends.
  virtual bool Interactive() const = 0;
};

}  // namespace talav
