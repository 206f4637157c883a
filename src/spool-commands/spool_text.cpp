// Turning spool texts into UTF-8 for a terminal, a spreadsheet or a mail.
// Everything goes through the one CP437 table; file names, which are not
// CP437, are decoded as UTF-8 and cleaned of what a terminal would obey.
#include "spool-commands/spool_text.hpp"

#include <cwchar>

#include "console/cp437.hpp"

namespace talav {
namespace {

constexpr char32_t kNullPicture = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;
constexpr char32_t kReplacement = 0xFFFD;

// Characters a terminal takes as instructions or that turn the line's
// order around: C1 controls, bidirectional controls, line separators.
bool IsHidden(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0x200E && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

std::string ShownCp437(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (char byte : cp437) {
    const auto b = static_cast<std::uint8_t>(byte);
    cp437::AppendUtf8(out, b == 0 ? kNullPicture : cp437::ToUnicode(b));
  }
  return out;
}

std::string ShownName(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    const auto decoded = cp437::DecodeUtf8(bytes);
    if (!decoded) {
      cp437::AppendUtf8(out, kReplacement);
      bytes.remove_prefix(1);
      continue;
    }
    char32_t c = decoded->codePoint;
    if (c < 0x20) {
      c = kNullPicture + c;
    } else if (c == 0x7F) {
      c = kDeletePicture;
    } else if (IsHidden(c)) {
      c = kReplacement;
    }
    cp437::AppendUtf8(out, c);
    bytes.remove_prefix(decoded->length);
  }
  return out;
}

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  while (!utf8.empty()) {
    const auto decoded = cp437::DecodeUtf8(utf8);
    if (!decoded) {
      ++width;
      utf8.remove_prefix(1);
      continue;
    }
    const int columns = wcwidth(static_cast<wchar_t>(decoded->codePoint));
    width += columns < 0 ? 1 : static_cast<std::size_t>(columns);
    utf8.remove_prefix(decoded->length);
  }
  return width;
}

std::string PadTo(const std::string& text, std::size_t width) {
  const std::size_t have = DisplayWidth(text);
  return have >= width ? text : text + std::string(width - have, ' ');
}

std::string LocalTime(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0) return "?";
  return text;
}

std::string LocalIsoTime(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &parts) == 0) return "?";
  std::string iso = text;
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");  // +0100 -> +01:00
  return iso;
}

}  // namespace talav
