// Reading door32.sys and DOOR.SYS. Every line is checked before it is
// used; a damaged file gives a message, never a guess.
#include "frontends/door/drop_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <vector>

#include "console/cp437.hpp"
#include "frontends/door/session_limits.hpp"

namespace talav::door {
namespace {

constexpr std::size_t kDoor32Lines = 11;
constexpr std::size_t kDoorSysLinesRead = 20;  // the last line needed, 36, is optional
constexpr long kLargestNumber = 1'000'000'000;

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())) != 0) line.remove_prefix(1);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())) != 0) line.remove_suffix(1);
  return line;
}

// The file's lines, CR LF or LF ended, without the empty lines at its end.
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(Trimmed(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::optional<long> NumberOf(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < -kLargestNumber || value > kLargestNumber) return std::nullopt;
  return value;
}

std::string LineProblem(const char* format, std::size_t line, const char* what) {
  return std::string(format) + " line " + std::to_string(line) + " (" + what + ") is not a number";
}

bool IsComPort(std::string_view line) {
  if (line.size() < 4) return false;
  const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
  if (upper(line[0]) != 'C' || upper(line[1]) != 'O' || upper(line[2]) != 'M') return false;
  std::string_view rest = line.substr(3);
  if (rest.ends_with(':')) rest.remove_suffix(1);
  return NumberOf(rest).has_value();
}

std::optional<std::chrono::seconds> Limit(long seconds) { return TimeLimitOf(std::chrono::seconds(seconds)); }

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// A version number: "3.22a", "1.10", "v0.0.14-beta".
bool IsVersion(std::string_view word) {
  if (!word.empty() && Lower(word.front()) == 'v') word.remove_prefix(1);
  if (word.empty() || std::isdigit(static_cast<unsigned char>(word.front())) == 0) return false;
  const std::size_t dot = word.find('.');
  return dot != std::string_view::npos && dot + 1 < word.size() &&
         std::isdigit(static_cast<unsigned char>(word[dot + 1])) != 0;
}

// door32.sys's line 4 is the software's name and version by its own
// definition ("Synchronet BBS for Linux  Version 3.22a", "Mystic 1.10
// A38"); some boards write their own name there instead (ENiGMA½). The
// software is told by its version, or by the two names that write no other.
bool NamesSoftware(std::string_view line) {
  static constexpr std::string_view kPackages[] = {"synchronet", "mystic"};
  for (const std::string_view package : kPackages) {
    if (line.size() >= package.size() && SameLetters(line.substr(0, package.size()), package)) return true;
  }
  while (!line.empty()) {
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view word = line.substr(0, end);
    if (SameLetters(word, "version") || IsVersion(word)) return true;
    line.remove_prefix(std::min(end + 1, line.size()));
  }
  return false;
}

// The alias and the real name from DOOR.SYS's line 10 (the user's name)
// and line 36 (the alias, in the 52-line form). Synchronet writes the
// alias on line 10 and its 8-character chat handle on line 36, by default
// the alias cut short: a line 36 that begins line 10 and is shorter is
// that handle, and line 10 is then the alias. A board that gives one name
// only (the short form, or the same name twice) gives no real name.
void NamesFromDoorSys(std::string_view name, std::string_view alias, DropFile& file) {
  constexpr std::size_t kLongestChatHandle = 8;
  const bool cutHandle = alias.size() <= kLongestChatHandle && name.size() > alias.size() &&
                         SameLetters(name.substr(0, alias.size()), alias);
  if (alias.empty() || cutHandle || SameLetters(name, alias)) {
    file.alias = std::string(name);
    return;
  }
  file.alias = std::string(alias);
  file.realName = std::string(name);
}

Result<DropFile> ParseDoor32(const std::vector<std::string_view>& lines) {
  if (lines.size() < kDoor32Lines) return Failure{"door32.sys has fewer than 11 lines"};
  const char* const name = "door32.sys";
  const auto commType = NumberOf(lines[0]);
  if (!commType || *commType < 0 || *commType > 2) return Failure{"door32.sys line 1 (comm type) is not 0, 1 or 2"};
  std::optional<int> handle;
  if (!lines[1].empty()) {
    const auto number = NumberOf(lines[1]);
    if (!number) return Failure{LineProblem(name, 2, "comm handle")};
    handle = static_cast<int>(*number);
  }
  const auto minutes = NumberOf(lines[8]);
  if (!minutes) return Failure{LineProblem(name, 9, "minutes left")};
  const auto emulation = NumberOf(lines[9]);
  if (!emulation || *emulation < 0) return Failure{LineProblem(name, 10, "emulation")};
  const auto node = NumberOf(lines[10]);
  if (!node || *node < 0) return Failure{LineProblem(name, 11, "node")};
  DropFile file;
  file.format = DropFileFormat::kDoor32;
  file.connection = ConnectionOf(static_cast<int>(*commType), handle);
  file.alias = std::string(lines[6]);
  file.realName = std::string(lines[5]);
  if (!NamesSoftware(lines[3])) file.board = std::string(lines[3]);
  file.timeLeft = Limit(*minutes * 60);
  file.ansi = *emulation != 0;
  file.node = static_cast<int>(*node);
  return file;
}

// DOOR.SYS always comes with the caller on the standard streams here: its
// COM port is the BBS's business.
Result<DropFile> ParseDoorSys(const std::vector<std::string_view>& lines) {
  if (lines.size() < kDoorSysLinesRead) return Failure{"DOOR.SYS has fewer than 20 lines"};
  const char* const name = "DOOR.SYS";
  const auto node = NumberOf(lines[3]);
  if (!node || *node < 0) return Failure{LineProblem(name, 4, "node")};
  const auto seconds = NumberOf(lines[17]);
  const auto minutes = NumberOf(lines[18]);
  if (!seconds && !minutes) return Failure{LineProblem(name, 18, "seconds left")};
  std::string graphics(lines[19]);
  for (char& c : graphics) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (graphics != "GR" && graphics != "NG" && graphics != "7E") {
    return Failure{"DOOR.SYS line 20 (graphics) is not GR, NG or 7E"};
  }
  DropFile file;
  file.format = DropFileFormat::kDoorSys;
  file.node = static_cast<int>(*node);
  NamesFromDoorSys(lines[9], lines.size() >= 36 ? lines[35] : std::string_view(), file);
  file.timeLeft = seconds ? Limit(*seconds) : Limit(*minutes * 60);
  file.ansi = graphics == "GR";
  return file;
}

}  // namespace

ConnectionPlace ConnectionOf(int commType, std::optional<int> handle) {
  if (commType == 0 || !handle || *handle <= 2) return ConnectionPlace{};
  return ConnectionPlace{false, *handle};
}

Result<DropFile> ParseDropFile(std::string_view text) {
  if (text.size() > kLargestDropFile) return Failure{"the drop file is too large to be one"};
  const std::vector<std::string_view> lines = LinesOf(text);
  if (lines.empty()) return Failure{"the drop file is empty"};
  if (IsComPort(lines[0])) return ParseDoorSys(lines);
  if (NumberOf(lines[0])) return ParseDoor32(lines);
  return Failure{"the drop file is neither door32.sys nor DOOR.SYS"};
}

// A FIFO, a device or a directory at the drop file's name is refused
// before a byte is read: opening never waits (O_NONBLOCK), and what was
// opened must be a regular file, whose reads never wait either.
Result<DropFile> ReadDropFile(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Failure{"the drop file cannot be read"};
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return Failure{"the drop file is not a regular file"};
  }
  std::string text(kLargestDropFile + 1, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    const ssize_t count = read(fd, text.data() + length, text.size() - length);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      close(fd);
      return Failure{"the drop file cannot be read"};
    }
    if (count == 0) break;
    length += static_cast<std::size_t>(count);
  }
  close(fd);
  text.resize(length);
  return ParseDropFile(text);
}

std::string Sanitised(std::string_view text, std::size_t longest) {
  std::string out;
  std::size_t count = 0;
  for (char c : text) {
    if (count++ == longest) break;
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == 0xFF) {
      out.push_back('?');
    } else if (byte < 0x80) {
      out.push_back(c);
    } else {
      out += cp437::GlyphUtf8(byte);
    }
  }
  return out;
}

std::string Quoted(std::string_view text, std::size_t longest) {
  std::string out = "\"";
  for (char c : Sanitised(text, longest)) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace talav::door
