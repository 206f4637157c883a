// Fuzz target: the terminal's key decoder on any byte stream with any
// timing. The input is read as a few extra sequences (as a terminal's
// description would add them), then chunks of terminal bytes, each with
// the pause before it, so a lone Esc, a sequence cut by a pause and bursts
// of garbage all come up. Rules: every key is a key text the program can
// take; how the bytes of one moment are split into reads never matters;
// once the deadline has passed nothing waits; after any garbage a typed
// letter and an arrow key come through as themselves.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/pc_keys.hpp"
#include "fuzz_check.hpp"
#include "kit/key_decoder.hpp"

namespace {

using talav::Clock;
using talav::KeyDecoder;
using talav::KeyQueue;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view Bytes(std::size_t count) {
    const std::size_t n = count < size_ - at_ ? count : size_ - at_;
    const std::string_view bytes(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Pauses in fine steps around the Esc wait, and coarse ones beyond it.
std::chrono::milliseconds Pause(std::uint8_t step) {
  if (step < 128) return std::chrono::milliseconds(step / 4);
  return std::chrono::milliseconds((step - 128) * 10);
}

void CheckKeys(const KeyQueue& keys) {
  for (const auto& key : keys) {
    FUZZ_REQUIRE(key.size() == 1 || key.size() == 2);
    FUZZ_REQUIRE((key.size() == 2) == (key[0] == '\0'));
  }
}

// A decoder that is fed every chunk as it comes, and one fed the same
// bytes one read per byte at the same moments.
struct Decoders {
  KeyDecoder whole;
  KeyDecoder byByte;
  KeyQueue wholeKeys;
  KeyQueue byByteKeys;

  void Feed(std::string_view bytes, Clock::time_point now) {
    whole.Feed(bytes, now, wholeKeys);
    for (char c : bytes) byByte.Feed(std::string_view(&c, 1), now, byByteKeys);
  }
  void Expire(Clock::time_point now) {
    whole.Expire(now, wholeKeys);
    byByte.Expire(now, byByteKeys);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  Decoders decoders;
  const int extraSequences = input.Byte() % 4;
  for (int i = 0; i < extraSequences; ++i) {
    const std::string sequence(input.Bytes(input.Byte() % 8));
    const auto key = static_cast<talav::pc::Key>(input.Byte() % 22);
    decoders.whole.AddSequence(sequence, key);
    decoders.byByte.AddSequence(sequence, key);
  }

  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  while (!input.Empty()) {
    const std::uint8_t step = input.Byte();
    now += Pause(step);
    if ((step & 1) != 0) decoders.Expire(now);  // the front end polled in the pause
    decoders.Feed(input.Bytes(1 + input.Byte() % 16), now);
    FUZZ_REQUIRE(decoders.wholeKeys == decoders.byByteKeys);
  }
  CheckKeys(decoders.wholeKeys);

  KeyDecoder& decoder = decoders.whole;
  if (const auto deadline = decoder.Deadline()) {
    if (*deadline > now) now = *deadline;
    decoder.Expire(now, decoders.wholeKeys);
    CheckKeys(decoders.wholeKeys);
  }
  FUZZ_REQUIRE(!decoder.Deadline().has_value());
  // A letter, an arrow key and an "é", typed now. The arrow's sequence may
  // begin a longer one that a terminal description added, so it may wait
  // its time; nothing typed before may swallow the "é".
  const std::size_t before = decoders.wholeKeys.size();
  now += std::chrono::milliseconds(1);
  decoder.Feed("q\x1B[A", now, decoders.wholeKeys);
  decoder.Expire(now + talav::kTerminalEscapeWait, decoders.wholeKeys);
  decoder.Feed("\xC3\xA9", now + talav::kTerminalEscapeWait, decoders.wholeKeys);
  FUZZ_REQUIRE(decoders.wholeKeys.size() == before + 3);
  FUZZ_REQUIRE(decoders.wholeKeys[before] == "q" &&
               decoders.wholeKeys[before + 1] == talav::pc::ExtendedKey(talav::pc::Key::kUp));
  FUZZ_REQUIRE(decoders.wholeKeys[before + 2] == "\x82");
  return 0;
}
