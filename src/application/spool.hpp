// The spool: a directory where every saved application is filed under a
// name of its own, so that callers saving at the same time never replace
// each other's applications.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "application/caller_identity.hpp"
#include "application/file_system.hpp"

namespace talav {

// What a spooled application's name tells: when it was saved, the role,
// the node and the machine. Role, node and host texts may hold anything;
// only their letters and digits reach the name, and a host without any is
// left out of it.
struct SpoolEntry {
  std::time_t savedAt;
  std::string_view role;
  std::string_view node;
  std::string_view host = {};
  const CallerIdentity* caller = nullptr;  // filed beside the application when given
};

// This machine's host name, as gethostname gives it (empty if it cannot).
std::string ThisHost();

// The letters and digits of a host name, at most 32 of them; empty when
// there are none.
std::string HostToken(std::string_view host);

// The letters and digits of `text`, at most 16 of them; `fallback` when
// there are none.
std::string NameToken(std::string_view text, std::string_view fallback);

// The entry's name with `number`: UTC date and time, role, node, host,
// number, as in "20261222T201500Z-ARTIST-node3-bbs1-1.APP" (or
// "20261222T201500Z-ARTIST-node3-1.APP" without a host).
std::string SpoolFileName(const SpoolEntry& entry, int number);

// Files `contents` in `directory` (created 0700 if missing, whatever the
// umask; its parent must exist) under the entry's name with the lowest
// number not yet taken, mode 0600, never replacing a file. `filedAs`, when
// given, receives the name. With the entry's caller, the caller file
// "NAME.CALLER" is written and named first, under the same number, so that
// whoever sees the application sees its caller too; a failure leaves
// neither.
Saved SpoolFile(FileSystem& files, const std::filesystem::path& directory, const SpoolEntry& entry,
                std::string_view contents, std::string* filedAs = nullptr);

}  // namespace talav
