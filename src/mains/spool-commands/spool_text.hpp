// How talav-spool prints what a spool holds: CP437 answers and file names
// as UTF-8 with every control character turned into a visible mark, so that
// nothing a caller typed (an escape sequence, a bell) ever reaches the
// reader's terminal raw; the width a text takes there, to line up columns;
// and the local times it shows.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace talav {

// CP437 text as UTF-8, each byte the glyph a PC screen shows for it (the
// graphic forms for 01-1F and 7F, so ESC is "←"); the byte 00, which has
// no glyph, shows as "␀" (U+2400).
std::string ShownCp437(std::string_view cp437);

// Bytes of a file name as UTF-8: valid UTF-8 stays, control characters
// become the control pictures U+2400-U+241F and "␡" for DEL, and bytes that
// are not UTF-8, C1 controls and every invisible character (format and
// bidirectional controls such as U+061C and U+200B, line separators,
// characters ignorable by default) become "�" (U+FFFD).
std::string ShownName(std::string_view bytes);

// The terminal columns that UTF-8 text takes.
std::size_t DisplayWidth(std::string_view utf8);

// `text` followed by spaces up to `width` columns.
std::string PadTo(const std::string& text, std::size_t width);

// "2026-12-22 21:15:00" in the local time zone.
std::string LocalTime(std::time_t when);

// "2026-12-22T21:15:00+01:00", the same with its offset from UTC, for scripts.
std::string LocalIsoTime(std::time_t when);

}  // namespace talav
