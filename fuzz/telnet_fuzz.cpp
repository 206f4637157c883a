// Fuzz target: the telnet layer on any byte stream a client may send. The
// input is cut into reads of 1 to 16 bytes. Rules: the data, the answers
// and the window size are the same whether the stream comes in those reads
// or a byte at a time; the data is never longer than the stream; the
// answers stay within the client's share; and after any garbage
// the stream comes back in step (IAC SE twice closes whatever was open),
// so a typed key, a doubled 0xFF and a NAWS report come through as
// themselves.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frontends/door/telnet.hpp"
#include "fuzz_check.hpp"

namespace {

using talav::door::TelnetFilter;
using talav::door::WindowSize;
using namespace std::string_view_literals;

struct Side {
  TelnetFilter filter;
  std::string data;
  std::string replies;
  std::optional<WindowSize> size;

  void Feed(std::string_view bytes) {
    filter.Feed(bytes, data);
    replies += filter.TakeReplies();
    if (auto taken = filter.TakeWindowSize()) size = taken;
  }
};

struct Sides {
  Side whole;
  Side byByte;

  void Feed(std::string_view bytes) {
    whole.Feed(bytes);
    for (char c : bytes) byByte.Feed(std::string_view(&c, 1));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Sides sides;
  std::size_t at = 0;
  while (at < input.size()) {
    const std::size_t length = 1 + static_cast<unsigned char>(input[at]) % 16;
    sides.Feed(input.substr(at, length));
    at += length;
  }
  FUZZ_REQUIRE(sides.whole.data == sides.byByte.data);
  FUZZ_REQUIRE(sides.whole.replies == sides.byByte.replies);
  FUZZ_REQUIRE(sides.whole.size == sides.byByte.size);
  FUZZ_REQUIRE(sides.whole.data.size() <= input.size());
  FUZZ_REQUIRE(sides.whole.replies.size() <= TelnetFilter::kMostReplyBytes);

  Side& side = sides.whole;
  const std::size_t before = side.data.size();
  side.Feed("\xFF\xF0\xFF\xF0");
  const std::size_t junk = side.data.size() - before;  // a lone IAC just before may make data of the first pair
  FUZZ_REQUIRE(junk <= 2);
  side.size.reset();
  side.Feed(
      "q\xFF\xFF\xFF\xFA\x1F\x00\x50\x00\x1E\xFF\xF0"
      "a"sv);
  FUZZ_REQUIRE(side.data.size() == before + junk + 3);
  FUZZ_REQUIRE(side.data.substr(before + junk) ==
               "q\xFF"
               "a");
  FUZZ_REQUIRE(side.size == (WindowSize{80, 30}));
  return 0;
}
