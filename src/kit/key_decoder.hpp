// Turns the bytes a terminal or a BBS caller sends into PC key texts.
// Terminals announce special keys with escape sequences and send characters
// as UTF-8 (a BBS caller's terminal as CP437 bytes, told apart by their
// shape); the PC program wants scan codes and code page 437 bytes. The decoder is fed bytes with their
// arrival time, so a lone Esc can be told from the start of a sequence by
// the pause after it. The terminal and the door share it; they differ only
// in that pause (a network splits sequences across packets).
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/frontend.hpp"
#include "console/pc_keys.hpp"
#include "kit/clock.hpp"

namespace talav {

// An Esc byte followed by nothing for this long is the Esc key itself: a
// terminal sends a sequence's bytes together; a caller over the network
// may have them split across packets.
inline constexpr std::chrono::milliseconds kTerminalEscapeWait{25};
inline constexpr std::chrono::milliseconds kNetworkEscapeWait{250};

class KeyDecoder {
 public:
  // Characters above ASCII are read as UTF-8 where the bytes are UTF-8,
  // and as CP437 bytes where they are not, whatever the caller is shown.
  explicit KeyDecoder(std::chrono::milliseconds escapeWait = kTerminalEscapeWait);

  // Adds a sequence from the terminal's own description (its terminfo
  // entry), for terminals whose keys the common table lacks.
  void AddSequence(std::string_view bytes, pc::Key key);

  // Decodes bytes that arrived at `arrival`; finished keys go to `keys`.
  void Feed(std::string_view bytes, Clock::time_point arrival, KeyQueue& keys);

  // Settles what has waited for the Esc wait: a lone Esc becomes the Esc
  // key, a cut-off sequence or character is dropped.
  void Expire(Clock::time_point now, KeyQueue& keys);

  // When Expire has something to settle, if anything is waiting.
  std::optional<Clock::time_point> Deadline() const;

  // Takes cursor position reports (CSI row ; column R, the answer to a
  // CSI 6n size probe) out of the keys. Row 1 is left to the keys: it is
  // also how xterm sends F3 with a modifier, and a probe's answer is the
  // bottom row of a screen.
  void TakeCursorReports() { takeReports_ = true; }
  struct CursorReport {
    int row;
    int column;
  };
  // The earliest report not yet taken, once. At most kMostCursorReports
  // wait; beyond that the oldest is dropped.
  std::optional<CursorReport> TakeCursorReport();
  static constexpr std::size_t kMostCursorReports = 4;

  // One entry of the sequence table: the bytes, the key text they give, and
  // the PC key that Shift, Ctrl and Alt modify (none for keypad characters).
  struct Entry {
    std::string bytes;
    KeyText key;
    std::optional<pc::Key> named;
  };

 private:
  void FeedByte(unsigned char byte, KeyQueue& keys);
  void FeedEscape(unsigned char byte, KeyQueue& keys);
  void FeedHigh(unsigned char byte, KeyQueue& keys);
  void FlushAsCp437(KeyQueue& keys);
  void FeedPlain(unsigned char byte, KeyQueue& keys);
  void FinishSequence(KeyQueue& keys);
  bool TakeAsReport();
  bool SplitAtKnownPrefix(KeyQueue& keys);
  void AltWith(unsigned char byte, KeyQueue& keys);
  const Entry* Find(std::string_view bytes) const;
  void Extend(char byte);
  void ClearEscape();
  void FollowAgain();

  std::chrono::milliseconds escapeWait_;
  std::vector<Entry> table_;
  std::string escape_;  // an escape sequence being received, from its Esc
  // How much of it the table follows: the longest beginning that some
  // entries begin with (those from from_ to to_), and the longest that is
  // an entry (the one at knownAt_); while the table follows all of it,
  // whether a longer entry begins with it.
  std::size_t followed_ = 0;
  std::size_t from_ = 0;
  std::size_t to_ = 0;
  std::size_t known_ = 0;
  std::size_t knownAt_ = 0;
  bool goesOn_ = false;
  std::string utf8_;            // a UTF-8 character being received, or CP437 letters that began like one
  bool dropCharacter_ = false;  // the character being received came with Alt
  bool takeReports_ = false;
  std::deque<CursorReport> reports_;
  bool afterCr_ = false;  // the last byte was a CR: an LF or NUL after it is part of that Enter
  Clock::time_point lastByte_{};
};

// The common table of sequences that xterm, VTE, tmux, screen, rxvt, the
// Linux console and the BBS terminals (SyncTERM, NetRunner) send, in both
// cursor-key modes, in byte order.
const std::vector<KeyDecoder::Entry>& CommonSequences();

}  // namespace talav
