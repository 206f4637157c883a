// The table of key names shared by the script reader and the trace.
#include "console/key_names.hpp"

#include <array>
#include <cstdio>

namespace talav {
namespace {

struct NamedKey {
  std::string_view name;
  KeyText key;
};

KeyText Extended(int scanCode) { return KeyText{'\0', static_cast<char>(scanCode)}; }

const std::array<NamedKey, 27>& NamedKeys() {
  static const std::array<NamedKey, 27> keys = {{
      {"Enter", "\r"},
      {"Esc", "\x1B"},
      {"BS", "\b"},
      {"Tab", "\t"},
      {"lt", "<"},
      {"Up", Extended(72)},
      {"Down", Extended(80)},
      {"Left", Extended(75)},
      {"Right", Extended(77)},
      {"Home", Extended(71)},
      {"End", Extended(79)},
      {"PgUp", Extended(73)},
      {"PgDn", Extended(81)},
      {"Ins", Extended(82)},
      {"Del", Extended(83)},
      {"F1", Extended(59)},
      {"F2", Extended(60)},
      {"F3", Extended(61)},
      {"F4", Extended(62)},
      {"F5", Extended(63)},
      {"F6", Extended(64)},
      {"F7", Extended(65)},
      {"F8", Extended(66)},
      {"F9", Extended(67)},
      {"F10", Extended(68)},
      {"F11", Extended(133)},
      {"F12", Extended(134)},
  }};
  return keys;
}

std::optional<int> HexByte(std::string_view digits) {
  if (digits.size() != 2) return std::nullopt;
  int value = 0;
  for (char d : digits) {
    value *= 16;
    if (d >= '0' && d <= '9') {
      value += d - '0';
    } else if (d >= 'A' && d <= 'F') {
      value += d - 'A' + 10;
    } else {
      return std::nullopt;
    }
  }
  return value;
}

std::string HexNotation(char prefix, unsigned char byte) {
  char out[6];
  std::snprintf(out, sizeof out, "<%c%02X>", prefix, byte);
  return out;
}

}  // namespace

std::optional<KeyText> KeyFromName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const auto& named : NamedKeys()) {
    if (named.name == name) return named.key;
  }
  if (name.front() == 'x' || name.front() == 'e') {
    if (auto value = HexByte(name.substr(1))) {
      const char byte = static_cast<char>(*value);
      return name.front() == 'x' ? KeyText{byte} : KeyText{'\0', byte};
    }
  }
  return std::nullopt;
}

std::string KeyNotation(const KeyText& key) {
  for (const auto& named : NamedKeys()) {
    if (named.key == key) return "<" + std::string(named.name) + ">";
  }
  if (key.size() == 2 && key[0] == '\0') return HexNotation('e', static_cast<unsigned char>(key[1]));
  return TextNotation(key);
}

std::string TextNotation(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '<') {
      out += "<lt>";
    } else if (byte >= 0x20 && byte <= 0x7E) {
      out.push_back(c);
    } else {
      out += HexNotation('x', byte);
    }
  }
  return out;
}

}  // namespace talav
