// Turns the bytes a terminal sends into PC key texts. Terminals announce
// special keys with escape sequences and send characters as UTF-8; the PC
// program wants scan codes and code page 437 bytes. The decoder is fed
// bytes with their arrival time, so a lone Esc can be told from the start
// of a sequence by the pause after it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/frontend.hpp"
#include "console/pc_keys.hpp"

namespace talav::terminal {

using Clock = std::chrono::steady_clock;

// An Esc byte followed by nothing for this long is the Esc key itself.
inline constexpr std::chrono::milliseconds kEscapeWait{25};

class KeyDecoder {
 public:
  KeyDecoder();

  // Adds a sequence from the terminal's own description (its terminfo
  // entry), for terminals whose keys the common table lacks.
  void AddSequence(std::string_view bytes, pc::Key key);

  // Decodes bytes that arrived at `arrival`; finished keys go to `keys`.
  void Feed(std::string_view bytes, Clock::time_point arrival, KeyQueue& keys);

  // Settles what has waited for kEscapeWait: a lone Esc becomes the Esc
  // key, a cut-off sequence or character is dropped.
  void Expire(Clock::time_point now, KeyQueue& keys);

  // When Expire has something to settle, if anything is waiting.
  std::optional<Clock::time_point> Deadline() const;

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
  void FeedUtf8(unsigned char byte, KeyQueue& keys);
  void FeedPlain(unsigned char byte, KeyQueue& keys);
  void FinishSequence(KeyQueue& keys);
  bool SplitAtKnownPrefix(KeyQueue& keys);
  void AltWith(unsigned char byte, KeyQueue& keys);
  const Entry* Find(std::string_view bytes) const;
  bool IsPrefixOfEntry(std::string_view bytes) const;

  std::vector<Entry> table_;
  std::string escape_;        // an escape sequence being received, from its Esc
  std::string utf8_;          // a UTF-8 character being received
  bool dropCharacter_ = false;  // the character being received came with Alt
  Clock::time_point lastByte_{};
};

// The common table of sequences that xterm, VTE, tmux, screen, rxvt and the
// Linux console send, in both cursor-key modes.
const std::vector<KeyDecoder::Entry>& CommonSequences();

}  // namespace talav::terminal
