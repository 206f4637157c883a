// Fuzz target: a web caller's line as the door reads it, the upgrade
// request and then the frames after it. The input is cut into reads of 1
// to 16 bytes (each read's length from its first byte). Rules: what the
// door makes of it (where the request ends, its key and forwarded
// address, the caller's bytes, the pongs, how the call ends) is the same
// in those reads as a byte at a time; the caller's bytes are never
// longer than the stream, nor the pongs longer than a few; a request read
// whole has a well-formed key and one forwarded entry at most.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frontends/door/websocket_frames.hpp"
#include "frontends/door/websocket_request.hpp"
#include "fuzz_check.hpp"

namespace {

using talav::door::WebSocketDecoder;
using talav::door::WebSocketRequestParser;

struct Side {
  WebSocketRequestParser request;
  WebSocketDecoder frames;
  std::size_t requestBytes = 0;
  std::string data;
  std::string pongs;

  void Feed(std::string_view bytes) {
    if (request.state() == WebSocketRequestParser::State::kMore) {
      const std::size_t used = request.Feed(bytes);
      requestBytes += used;
      bytes.remove_prefix(used);
    }
    if (request.state() != WebSocketRequestParser::State::kDone) return;
    frames.Feed(bytes, data);
    pongs += frames.TakePongs();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  Side cut, byByte;
  std::size_t at = 0;
  while (at < input.size()) {
    const std::size_t length = 1 + static_cast<unsigned char>(input[at]) % 16;
    cut.Feed(input.substr(at, length));
    at += length;
  }
  for (const char c : input) byByte.Feed(std::string_view(&c, 1));
  FUZZ_REQUIRE(cut.request.state() == byByte.request.state());
  FUZZ_REQUIRE(cut.requestBytes == byByte.requestBytes);
  FUZZ_REQUIRE(cut.requestBytes <= WebSocketRequestParser::kLongest);
  FUZZ_REQUIRE(cut.data == byByte.data);
  FUZZ_REQUIRE(cut.pongs == byByte.pongs);
  FUZZ_REQUIRE(cut.frames.state() == byByte.frames.state());
  FUZZ_REQUIRE(cut.frames.closeCode() == byByte.frames.closeCode());
  FUZZ_REQUIRE(cut.data.size() <= input.size());
  FUZZ_REQUIRE(cut.pongs.size() <= 4 * (WebSocketDecoder::kLongestControl + 2));
  if (cut.request.state() == WebSocketRequestParser::State::kDone) {
    const auto& request = cut.request.request();
    FUZZ_REQUIRE(request.key == byByte.request.request().key);
    FUZZ_REQUIRE(request.forwardedFor == byByte.request.request().forwardedFor);
    FUZZ_REQUIRE(request.key.size() == 24);
    FUZZ_REQUIRE(request.forwardedFor.find(',') == std::string::npos);
  }
  return 0;
}
