// The fatal stop's messages. Every failing display, keyboard or file
// service ends the program with one of these codes and a line naming the
// module and the place of the failing call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talav {

namespace error {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDiskFull = 61;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace error

// Where a failing operation was called from, shown as SSSS:OOOO. Each call
// site has its own constant, so a report names the same place every run.
struct ErrorPlace {
  std::uint16_t segment;
  std::uint16_t offset;
};

namespace place {
inline constexpr std::uint16_t kSegment = 0x1A2F;
inline constexpr ErrorPlace kSetMode{kSegment, 0x0041};
inline constexpr ErrorPlace kMoveCursor{kSegment, 0x00A6};
inline constexpr ErrorPlace kSetColour{kSegment, 0x00D2};
inline constexpr ErrorPlace kLoadScreenImage{kSegment, 0x0163};
inline constexpr ErrorPlace kOpenApplication{kSegment, 0x02B8};
inline constexpr ErrorPlace kWriteApplication{kSegment, 0x02F4};
inline constexpr ErrorPlace kCloseApplication{kSegment, 0x0331};
}  // namespace place

std::string_view ErrorMessage(int code);

// "<message> in module TALAV    at address SSSS:OOOO"
std::string StopMessageLine(int code, ErrorPlace where);

}  // namespace talav
