// Fuzz target: a drop file's text, which the BBS writes but a caller
// partly chose (the alias, the real name). Rules: any text parses to a
// drop file or to a message; a parsed file names a node and a time that
// can be used as they are, and a connection that is either the standard
// streams or a handle past them; and the alias, made fit for the log,
// holds no control byte and at most 40 characters, and its quotes end
// where it does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frontends/door/drop_file.hpp"
#include "frontends/door/session_limits.hpp"
#include "fuzz_check.hpp"

namespace {

std::size_t CharactersOf(const std::string& utf8) {
  std::size_t count = 0;
  for (char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

void CheckLogText(const std::string& text) {
  FUZZ_REQUIRE(CharactersOf(text) <= 40);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_REQUIRE(byte >= 0x20 && byte != 0x7F);
  }
}

// The quotes end where the text does: no quote inside is left unescaped.
void CheckQuoted(const std::string& quoted) {
  FUZZ_REQUIRE(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\') {
      ++i;
      FUZZ_REQUIRE(i + 1 < quoted.size() && (quoted[i] == '"' || quoted[i] == '\\'));
    } else {
      FUZZ_REQUIRE(quoted[i] != '"');
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = talav::door::ParseDropFile(text);
  if (!parsed) {
    FUZZ_REQUIRE(!parsed.error().message.empty());
  } else {
    const auto& file = *parsed;
    FUZZ_REQUIRE(file.node >= 0);
    FUZZ_REQUIRE(!file.timeLeft || (file.timeLeft->count() > 0 && *file.timeLeft <= talav::door::kLongestTimeLeft));
    FUZZ_REQUIRE(file.connection.standardStreams ? file.connection.handle == -1 : file.connection.handle > 2);
    FUZZ_REQUIRE(file.alias.size() <= text.size());
    CheckLogText(talav::door::Sanitised(file.alias));
    CheckQuoted(talav::door::Quoted(file.alias));
  }
  CheckLogText(talav::door::Sanitised(text));
  return 0;
}
