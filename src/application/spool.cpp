// Filing an application in the spool. The new file is written and flushed
// the same way as the application file, then linked under its final name
// in one step that fails instead of replacing; a name that is taken makes
// the next number be tried. A caller file is named just before its
// application under the same number, so the application never appears
// without it; a number whose application name turns out taken loses the
// caller file named for it.
#include "application/spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "application/new_file.hpp"
#include "application/save_settings.hpp"

namespace talav {
namespace {

constexpr std::size_t kLongestToken = 16;
constexpr std::size_t kLongestHost = 32;
constexpr int kMostNumbers = 9999;  // numbers tried for one second, role and node
constexpr std::string_view kTemporaryStem = "SPOOL.APP";
constexpr std::string_view kTemporaryCallerStem = "SPOOL.CALLER";

bool IsLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::string UtcTime(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[32];
  if (std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts) == 0) return "00000000T000000Z";
  return text;
}

constexpr int kSpoolMode = 0700;

// mkdir's mode is what the umask leaves of it; the owner's own bits are
// set again on the directory just made (never on one that was there).
void GiveOwnerEverything(FileSystem& files, const std::filesystem::path& directory) {
  const int fd = files.Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return;
  files.ChangeMode(fd, kSpoolMode);
  files.Close(fd);
}

// A spool made now is flushed into its parent, so that a crash cannot take
// it away with the application about to be filed in it.
Saved MakeSpoolDirectory(FileSystem& files, const std::filesystem::path& directory) {
  if (files.MakeDirectory(directory.c_str(), kSpoolMode) == 0) {
    GiveOwnerEverything(files, directory);
    const std::filesystem::path named = directory.has_filename() ? directory : directory.parent_path();  // "spool/"
    const std::filesystem::path parent = named.parent_path();
    SyncDirectory(files, parent.empty() ? "." : parent.string());
    return {};
  }
  if (errno == EEXIST) return {};
  return FileFailure{OpenErrorCode(errno), place::kOpenApplication};
}

}  // namespace

std::string NameToken(std::string_view text, std::string_view fallback) {
  std::string token;
  for (char c : text) {
    if (IsLetterOrDigit(c) && token.size() < kLongestToken) token += c;
  }
  return token.empty() ? std::string(fallback) : token;
}

std::string ThisHost() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string HostToken(std::string_view host) {
  std::string token;
  for (char c : host) {
    if (IsLetterOrDigit(c) && token.size() < kLongestHost) token += c;
  }
  return token;
}

std::string SpoolFileName(const SpoolEntry& entry, int number) {
  const std::string host = HostToken(entry.host);
  return UtcTime(entry.savedAt) + "-" + NameToken(entry.role, "ROLE") + "-" + NameToken(entry.node, kDefaultNode) +
         (host.empty() ? "" : "-" + host) + "-" + std::to_string(number) + ".APP";
}

Saved SpoolFile(FileSystem& files, const std::filesystem::path& directory, const SpoolEntry& entry,
                std::string_view contents, std::string* filedAs) {
  const std::string where = directory.string();
  if (Saved made = MakeSpoolDirectory(files, directory); !made) return made;
  NewFile file(files, where, kTemporaryStem);
  if (Saved written = file.Write(contents); !written) return written;
  std::optional<NewFile> callerFile;
  if (entry.caller != nullptr) {
    callerFile.emplace(files, where, kTemporaryCallerStem);
    if (Saved written = callerFile->Write(CallerFileContents(*entry.caller)); !written) return written;
  }
  for (int number = 1; number <= kMostNumbers; ++number) {
    const std::string name = SpoolFileName(entry, number);
    const std::string callerName = where + "/" + CallerFileName(name);
    bool taken = false;
    if (callerFile) {
      // An application of before, with no caller file, never gets this one.
      if (faccessat(AT_FDCWD, (where + "/" + name).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) continue;
      Saved callerNamed = callerFile->NameIfFree(callerName, taken);
      if (taken) continue;
      if (!callerNamed) return callerNamed;
    }
    Saved named = file.NameIfFree(where + "/" + name, taken);
    if (named) {
      if (filedAs != nullptr) *filedAs = name;
      return {};
    }
    if (callerFile) files.Unlink(callerName.c_str());
    if (!taken) return named;
    if (callerFile) {
      // The number belongs to another application, and the caller file
      // named for it is gone: the next number gets a new one.
      callerFile.reset();
      callerFile.emplace(files, where, kTemporaryCallerStem);
      if (Saved again = callerFile->Write(CallerFileContents(*entry.caller)); !again) return again;
    }
  }
  return FileFailure{error::kTooManyFiles, place::kCloseApplication};
}

}  // namespace talav
