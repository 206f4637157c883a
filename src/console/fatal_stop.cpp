// The message table of the fatal stop.
#include "console/fatal_stop.hpp"

#include <cstdio>

namespace talav {

std::string_view ErrorMessage(int code) {
  switch (code) {
    case error::kIllegalFunctionCall: return "Illegal function call";
    case error::kFileNotFound: return "File not found";
    case error::kBadFileMode: return "Bad file mode";
    case error::kDiskFull: return "Disk full";
    case error::kTooManyFiles: return "Too many files";
    case error::kPermissionDenied: return "Permission denied";
    case error::kPathFileAccessError: return "Path/File access error";
    case error::kPathNotFound: return "Path not found";
    default: return "Unprintable error";
  }
}

std::string StopMessageLine(int code, ErrorPlace where) {
  constexpr std::string_view kModule = "TALAV";
  std::string module(kModule);
  module.resize(8, ' ');
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", where.segment, where.offset);
  return std::string(ErrorMessage(code)) + " in module " + module + " at address " + address;
}

}  // namespace talav
