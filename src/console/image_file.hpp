// Finding and reading a screen-image file, with the fatal stop's code for
// each way it can fail.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "console/result.hpp"
#include "console/screen_image.hpp"

namespace talav {

// Looks for `fileName` in each directory in turn; a directory where it is
// missing passes the search on to the next one. Gives the image, or a
// Failure whose code is the fatal stop's: 53 not found, 76 path not found,
// 75 access denied, 70 locked by another program, 54 short or unreadable.
Result<ScreenImage> ReadImageFile(const std::vector<std::filesystem::path>& directories, std::string_view fileName);

}  // namespace talav
