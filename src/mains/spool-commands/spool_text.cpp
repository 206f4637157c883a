// Turning spool texts into UTF-8 for a terminal, a spreadsheet or a mail.
// Everything goes through the one CP437 table; file names, which are not
// CP437, are decoded as UTF-8 and cleaned of what a terminal would obey.
#include "mains/spool-commands/spool_text.hpp"

#include <cwchar>

#include "console/cp437.hpp"

namespace talav {
namespace {

constexpr char32_t kNullPicture = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;
constexpr char32_t kReplacement = 0xFFFD;

struct Range {
  char32_t first, last;
};

// What must not reach a reader's screen as it is, beyond C0: C1 controls,
// and every character that Unicode marks as a format control (general
// category Cf, the bidirectional controls among them), as a line or
// paragraph separator (Zl, Zp) or as ignorable by default (shown as
// nothing: zero-width characters, fillers, variation selectors, tags).
// Any of these could hide a name's true letters or turn its order round.
constexpr Range kHidden[] = {
    {0x0080, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},
    {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},
    {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

bool IsHidden(char32_t c) {
  if (c < kHidden[0].first) return false;  // all of ASCII
  for (const Range& range : kHidden) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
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
