// A stand-in for the shared cell-diff encoder until it arrives: changed
// cells to ANSI-BBS bytes, each cell placed with CUP, an SGR per change.
#pragma once

#include <string>

#include "console/screen.hpp"

namespace talav::door {

class InterimEncoder {
 public:
  explicit InterimEncoder(bool utf8) : utf8_(utf8) {}
  // The cells marked changed in `frame` (all of its rows when `whole`).
  std::string Encode(const Screen& frame, bool whole);
  // What the caller's screen shows is no longer known.
  void Forget() { sgr_.clear(); }

 private:
  bool utf8_;
  std::string sgr_;
};

}  // namespace talav::door
