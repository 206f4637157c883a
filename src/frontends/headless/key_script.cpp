// Reading key scripts. A script is checked whole before a run starts, so a
// mistake in it never shows up as a half-run program.
#include "frontends/headless/key_script.hpp"

#include <fstream>
#include <iostream>
#include <iterator>

#include "console/cp437.hpp"
#include "console/key_names.hpp"

namespace talav {

Result<std::vector<KeyText>, ScriptError> ParseKeyScript(std::string_view script) {
  std::vector<KeyText> keys;
  int line = 1;
  int column = 1;
  std::size_t at = 0;
  auto fail = [&](std::string message) { return ScriptError{line, column, std::move(message)}; };
  while (at < script.size()) {
    const char c = script[at];
    if (c == '\n') {
      ++line;
      column = 1;
      ++at;
      continue;
    }
    if (c == '\r') {
      ++at;
      continue;
    }
    if (c == '<') {
      const std::size_t close = script.find('>', at);
      const std::size_t newline = script.find('\n', at);
      if (close == std::string_view::npos || close > newline) {
        return fail("\"<\" opens no key name (write <lt> for the \"<\" key)");
      }
      const std::string_view name = script.substr(at + 1, close - at - 1);
      const auto key = KeyFromName(name);
      if (!key) return fail("unknown key name <" + std::string(name) + ">");
      keys.push_back(*key);
      column += static_cast<int>(close - at + 1);
      at = close + 1;
      continue;
    }
    const auto decoded = cp437::DecodeUtf8(script.substr(at));
    if (!decoded) return fail("the bytes here are not UTF-8");
    const auto byte = cp437::FromUnicode(decoded->codePoint);
    if (!byte) return fail("the character here has no code page 437 key");
    keys.push_back(KeyText(1, static_cast<char>(*byte)));
    at += decoded->length;
    ++column;
  }
  return keys;
}

namespace {

bool ReadScriptText(const std::string& name, std::string& text) {
  if (name == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), {});
    return !std::cin.bad();
  }
  std::ifstream file(name, std::ios::binary);
  if (!file) return false;
  text.assign(std::istreambuf_iterator<char>(file), {});
  return !file.bad();
}

}  // namespace

Result<std::vector<KeyText>> LoadKeyScript(const std::string& name) {
  std::string text;
  if (!ReadScriptText(name, text)) return Failure{"cannot read the key script " + name};
  auto parsed = ParseKeyScript(text);
  if (!parsed) {
    const ScriptError& bad = parsed.error();
    return Failure{name + ":" + std::to_string(bad.line) + ":" + std::to_string(bad.column) + ": " + bad.message};
  }
  return std::move(*parsed);
}

}  // namespace talav
