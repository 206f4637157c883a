// Fuzz target: a file in the spool, name and contents, as anyone who can
// write there may plant it. The input is the name, a NUL, then the
// contents. Rules: the contents are either a whole application, whose
// seven lines put back together give the contents again, with a known
// role and answers of at most 24 bytes, or a named problem; a name read as
// a spool name holds letters and digits only; and everything talav-spool
// would print of either is valid UTF-8 without a control character. The
// same contents read as a caller file give values of at most 64 bytes
// with no control byte, which written again read back the same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "application/caller_identity.hpp"
#include "application/spool_reader.hpp"
#include "console/cp437.hpp"
#include "fuzz_check.hpp"
#include "mains/spool-commands/spool_text.hpp"

namespace {

void CheckShown(std::string_view utf8) {
  while (!utf8.empty()) {
    const auto decoded = talav::cp437::DecodeUtf8(utf8);
    FUZZ_REQUIRE(decoded.has_value());
    const char32_t c = decoded->codePoint;
    FUZZ_REQUIRE(c >= 0x20 && !(c >= 0x7F && c <= 0x9F));
    utf8.remove_prefix(decoded->length);
  }
}

bool LettersOrDigits(const std::string& text) {
  for (char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

void CheckCallerValue(const std::string& value) {
  FUZZ_REQUIRE(value.size() <= talav::kLongestCallerText);
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    FUZZ_REQUIRE(b >= 0x20 && b != 0x7F && b != 0xFF);
  }
}

void CheckCallerFile(std::string_view contents) {
  const auto identity = talav::ParseCallerFile(contents);
  if (!identity) {
    FUZZ_REQUIRE(!identity.error().message.empty());
    return;
  }
  for (const std::string* value :
       {&identity->way, &identity->alias, &identity->realName, &identity->node, &identity->board}) {
    CheckCallerValue(*value);
  }
  const auto again = talav::ParseCallerFile(talav::CallerFileContents(*identity));
  FUZZ_REQUIRE(again.has_value() && *again == *identity);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view name = input.substr(0, split);
  const std::string_view contents = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  if (const auto parsed = talav::ParseSpoolName(name)) {
    FUZZ_REQUIRE(LettersOrDigits(parsed->role) && LettersOrDigits(parsed->node) && LettersOrDigits(parsed->host));
    FUZZ_REQUIRE(!parsed->role.empty() && !parsed->node.empty() && parsed->number >= 0);
  }
  CheckShown(talav::ShownName(name));

  std::array<std::string, 7> lines;
  int menuRow = 0;
  const std::string problem = talav::ParseApplication(contents, lines, menuRow);
  if (problem.empty()) {
    FUZZ_REQUIRE(menuRow >= 21 && menuRow <= 23);
    std::string again;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      FUZZ_REQUIRE(n == 0 || lines[n].size() <= 24);
      again += lines[n] + "\r\n";
      CheckShown(talav::ShownCp437(lines[n]));
    }
    FUZZ_REQUIRE(again == contents);
  } else {
    FUZZ_REQUIRE(problem.starts_with("cut short: ") || problem.starts_with("not an application: "));
  }
  CheckShown(talav::ShownCp437(contents));
  CheckCallerFile(contents);
  return 0;
}
