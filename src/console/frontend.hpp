// The one small interface between the console and whatever shows it: an
// in-memory screen for scripts, a terminal, or a window. A front end draws
// the cells the console marks as changed and turns the platform's keys into
// PC key texts; it knows none of the display's rules.
#pragma once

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

  // Cells of `screen` changed (see Screen::changed and Screen::modeChanged);
  // they must be visible when this returns. The console clears the marks.
  virtual void Show(const Screen& screen) = 0;

  // One iteration of the keystroke animation has been drawn: wait the
  // animation's constant step, so a person can follow the comets.
  virtual void Pace() = 0;

  // Append every keystroke that has arrived, in arrival order. With none
  // waiting it may wait a few milliseconds for one, so that a program
  // polling in a loop does not spin. A front end whose input has ended for
  // good (script used up, window closed, terminal hung up) throws ProgramEnd.
  virtual void CollectKeys(KeyQueue& queue) = 0;

  // Keyboard and screen are a person's console: the fatal stop then waits
  // for a key before the program ends.
  virtual bool Interactive() const = 0;
};

}  // namespace talav
