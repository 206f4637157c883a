// Fuzz target: a key script of any bytes. A script is either a list of key
// texts that the program can be handed (one byte, or byte 0 and a scan
// code) or an error that points into the script. Written back in the
// trace's notation, the keys read back as the same keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_names.hpp"
#include "frontends/headless/key_script.hpp"
#include "fuzz_check.hpp"

namespace {

int LineCount(std::string_view script) {
  int lines = 1;
  for (char c : script) lines += c == '\n' ? 1 : 0;
  return lines;
}

void CheckKeys(const std::vector<talav::KeyText>& keys) {
  std::string written;
  for (const auto& key : keys) {
    FUZZ_REQUIRE(key.size() == 1 || (key.size() == 2 && key[0] == '\0'));
    written += talav::KeyNotation(key);
  }
  const auto again = talav::ParseKeyScript(written);
  FUZZ_REQUIRE(again.has_value());
  FUZZ_REQUIRE(*again == keys);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const auto result = talav::ParseKeyScript(script);
  if (!result) {
    const talav::ScriptError& error = result.error();
    FUZZ_REQUIRE(error.line >= 1 && error.line <= LineCount(script));
    FUZZ_REQUIRE(error.column >= 1 && static_cast<std::size_t>(error.column) <= size + 1);
    FUZZ_REQUIRE(!error.message.empty());
    return 0;
  }
  CheckKeys(*result);
  return 0;
}
