// The spool reader. Each file is opened without following links and
// without blocking (a planted FIFO or device must not hang the reader),
// and so is done/; files are read up to a small bound, and checked line by line against the form the
// program writes: seven CR LF lines, a known role first, answers of at
// most 24 bytes. Whatever fails is named in the entry and reading goes on.
#include "application/spool_reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "application/roles.hpp"
#include "application/spool_folders.hpp"

namespace talav {
namespace {

constexpr std::size_t kMostBytesRead = 4096;  // a whole application is at most 168 bytes
constexpr std::size_t kLineCount = kApplicationLineCount;
constexpr std::string_view kExtension = ".APP";

int MenuRowOf(std::string_view header) {
  const Role* role = RoleNamed(header);
  return role == nullptr ? 0 : role->code;
}

bool StartsSomeHeader(std::string_view text) {
  return std::any_of(kRoles.begin(), kRoles.end(), [&](const Role& r) { return r.name.starts_with(text); });
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllLettersOrDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

std::vector<std::string_view> SplitAt(std::string_view text, char mark) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(mark);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// "20261222T201500Z" as a time, or nullopt.
std::optional<std::time_t> ParseUtcStamp(std::string_view stamp) {
  if (stamp.size() != 16 || stamp[8] != 'T' || stamp[15] != 'Z') return std::nullopt;
  if (!AllDigits(stamp.substr(0, 8)) || !AllDigits(stamp.substr(9, 6))) return std::nullopt;
  auto number = [&](std::size_t at, std::size_t length) { return std::stoi(std::string(stamp.substr(at, length))); };
  std::tm parts{};
  parts.tm_year = number(0, 4) - 1900;
  parts.tm_mon = number(4, 2) - 1;
  parts.tm_mday = number(6, 2);
  parts.tm_hour = number(9, 2);
  parts.tm_min = number(11, 2);
  parts.tm_sec = number(13, 2);
  if (parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 || parts.tm_min > 59 ||
      parts.tm_sec > 60) {
    return std::nullopt;
  }
  return timegm(&parts);
}

// Reads the file `name` in `folder` into `bytes`, or returns what kept it
// from being read.
std::string ReadSpoolFile(const Folder& folder, const char* name, std::string& bytes, std::time_t& modified,
                          bool& regular) {
  struct stat info {};
  std::string problem = ReadSmallFile(folder, name, kMostBytesRead, bytes, &info);
  regular = S_ISREG(info.st_mode);
  modified = info.st_mtime;
  if (problem.empty() || problem.starts_with("unreadable")) return problem;
  return "not an application: " + problem;
}

// The caller file beside the application, when there is one.
void ReadCallerFile(const Folder& folder, SpooledApplication& entry, const std::set<std::string>& callerFiles) {
  const std::string name = CallerFileName(entry.fileName);
  if (name.empty() || !callerFiles.contains(name)) return;
  std::string bytes;
  std::string problem = ReadSmallFile(folder, name.c_str(), kLargestCallerFile, bytes);
  if (problem.empty()) {
    Result<CallerIdentity> caller = ParseCallerFile(bytes);
    if (caller) entry.caller = std::move(*caller);
    if (!caller) problem = caller.error().message;
  }
  if (!problem.empty()) entry.callerProblem = "its caller file: " + problem;
}

SpooledApplication ReadEntry(const Folder& folder, const std::filesystem::path& spool,
                             const std::filesystem::path& where, const std::string& fileName, bool done,
                             const std::set<std::string>& callerFiles) {
  SpooledApplication entry;
  entry.spool = spool;
  entry.path = where / fileName;
  entry.fileName = fileName;
  entry.done = done;
  entry.id = fileName.ends_with(kExtension) && fileName.size() > kExtension.size()
                 ? fileName.substr(0, fileName.size() - kExtension.size())
                 : fileName;
  entry.name = ParseSpoolName(fileName);
  std::string bytes;
  std::time_t modified = 0;
  entry.problem = ReadSpoolFile(folder, fileName.c_str(), bytes, modified, entry.regular);
  if (entry.problem.empty()) entry.problem = ParseApplication(bytes, entry.lines, entry.menuRow);
  if (!entry.problem.empty()) entry.lines = {};
  entry.savedAt = entry.name ? entry.name->savedAt : modified;
  ReadCallerFile(folder, entry, callerFiles);
  return entry;
}

bool IsOwnFolder(std::string_view name) { return name == kDoneFolder || name == kNotifiedFolder; }

// Every visible entry of the open `folder` at `where`, or a Failure when the
// folder cannot be listed.
Result<void> ReadFolder(const Folder& folder, const std::filesystem::path& spool, const std::filesystem::path& where,
                        bool done, std::vector<SpooledApplication>& out) {
  DIR* listing = fdopendir(dup(folder.fd()));
  if (listing == nullptr) return Failure{where.string() + ": " + std::strerror(errno)};
  std::vector<std::string> names;
  std::set<std::string> callerFiles;  // read with their applications
  while (const dirent* item = readdir(listing)) {
    std::string name = item->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (!done && IsOwnFolder(name)) continue;
    if (name.ends_with(kCallerExtension)) {
      callerFiles.insert(std::move(name));
    } else {
      names.push_back(std::move(name));
    }
  }
  closedir(listing);
  for (const std::string& name : names) out.push_back(ReadEntry(folder, spool, where, name, done, callerFiles));
  return {};
}

// The spool's applications, and those of its done/ when `withDone`.
void ReadSpool(const std::filesystem::path& spool, bool withDone, SpoolListing& listing) {
  const Result<Folder> opened = OpenSpool(spool.string());
  if (!opened) {
    listing.errors.push_back(spool.string() + ": " + opened.error().message);
    return;
  }
  const Folder& folder = *opened;
  if (const Result<void> read = ReadFolder(folder, spool, spool, false, listing.applications); !read) {
    listing.errors.push_back(read.error().message);
    return;
  }
  if (!withDone) return;
  const std::filesystem::path done = spool / kDoneFolder;
  const std::string doneName(kDoneFolder);
  if (faccessat(folder.fd(), doneName.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return;
  const Result<Folder> doneFolder = OpenOwnFolder(folder, kDoneFolder, false);
  if (!doneFolder) {
    listing.errors.push_back(done.string() + ": " + doneFolder.error().message);
    return;
  }
  if (const Result<void> read = ReadFolder(*doneFolder, spool, done, true, listing.applications); !read) {
    listing.errors.push_back(read.error().message);
  }
}

}  // namespace

std::optional<SpoolName> ParseSpoolName(std::string_view fileName) {
  if (!fileName.ends_with(kExtension)) return std::nullopt;
  fileName.remove_suffix(kExtension.size());
  const std::vector<std::string_view> parts = SplitAt(fileName, '-');
  if (parts.size() != 4 && parts.size() != 5) return std::nullopt;
  const auto when = ParseUtcStamp(parts[0]);
  if (!when || !AllDigits(parts.back()) || parts.back().size() > 9) return std::nullopt;
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    if (!AllLettersOrDigits(parts[i])) return std::nullopt;
  }
  SpoolName name;
  name.savedAt = *when;
  name.role = parts[1];
  name.node = parts[2];
  if (parts.size() == 5) name.host = parts[3];
  name.number = std::stoi(std::string(parts.back()));
  return name;
}

std::string ParseApplication(std::string_view bytes, ApplicationLines& lines, int& menuRow) {
  if (bytes.empty()) return "cut short: the file is empty";
  std::size_t count = 0;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) {
      if (count == 0 && !StartsSomeHeader(bytes)) return "not an application: no role on the first line";
      if (count >= kLineCount) return "not an application: more than seven lines";
      return "cut short: line " + std::to_string(count + 1) + " of " + std::to_string(kLineCount) + " has no end";
    }
    if (count >= kLineCount) return "not an application: more than seven lines";
    const std::string_view line = bytes.substr(0, end);
    if (count == 0 && MenuRowOf(line) == 0) return "not an application: no role on the first line";
    if (count > 0 && line.size() > static_cast<std::size_t>(kLongestAnswer)) {
      return "not an application: answer " + std::to_string(count) + " is longer than 24 characters";
    }
    lines[count++] = std::string(line);
    bytes.remove_prefix(end + 2);
  }
  if (count < kLineCount) return "cut short: " + std::to_string(count) + " of " + std::to_string(kLineCount) + " lines";
  menuRow = MenuRowOf(lines[0]);
  return {};
}

SpoolListing ReadSpools(std::span<const std::filesystem::path> spools, bool withDone) {
  SpoolListing listing;
  for (const auto& spool : spools) ReadSpool(spool, withDone, listing);
  std::stable_sort(listing.applications.begin(), listing.applications.end(),
                   [](const SpooledApplication& a, const SpooledApplication& b) {
                     if (a.savedAt != b.savedAt) return a.savedAt < b.savedAt;
                     if (a.id != b.id) return a.id < b.id;
                     return a.path < b.path;
                   });
  return listing;
}

}  // namespace talav
