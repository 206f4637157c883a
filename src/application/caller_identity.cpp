// Writing and reading the caller file. Both sides clean every value, and
// the reader takes no more than a small file's worth of lines.
#include "application/caller_identity.hpp"

#include <array>

namespace talav {
namespace {

constexpr std::string_view kFirstLine = "TALAV CALLER 1";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kApplicationExtension = ".APP";

struct Key {
  std::string_view name;
  std::string CallerIdentity::*value;
};
constexpr std::array<Key, 6> kKeys = {{{"Way", &CallerIdentity::way},
                                       {"Alias", &CallerIdentity::alias},
                                       {"Name", &CallerIdentity::realName},
                                       {"Node", &CallerIdentity::node},
                                       {"Board", &CallerIdentity::board},
                                       {"Address", &CallerIdentity::address}}};

bool IsKept(unsigned char byte) { return byte >= 0x20 && byte != 0x7F && byte != 0xFF; }

}  // namespace

bool IsWay(std::string_view text) {
  for (std::string_view known : way::kAll) {
    if (text == known) return true;
  }
  return false;
}

std::string CleanCallerText(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (IsKept(static_cast<unsigned char>(c))) kept += c;
  }
  const std::size_t first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  kept = kept.substr(first, kept.find_last_not_of(' ') - first + 1);
  if (kept.size() > kLongestCallerText) kept.resize(kLongestCallerText);
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  return kept;
}

CallerIdentity CleanedIdentity(const CallerIdentity& identity) {
  CallerIdentity clean;
  for (const Key& key : kKeys) clean.*key.value = CleanCallerText(identity.*key.value);
  if (!IsWay(clean.way)) clean.way.clear();
  return clean;
}

bool IsKnown(const CallerIdentity& identity) { return identity != CallerIdentity{}; }

std::string CallerFileContents(const CallerIdentity& identity) {
  const CallerIdentity clean = CleanedIdentity(identity);
  std::string out = std::string(kFirstLine) + std::string(kLineEnd);
  for (const Key& key : kKeys) {
    const std::string& value = clean.*key.value;
    if (!value.empty()) out += std::string(key.name) + ": " + value + std::string(kLineEnd);
  }
  return out;
}

Result<CallerIdentity> ParseCallerFile(std::string_view bytes) {
  if (bytes.size() > kLargestCallerFile) return Failure{"more than " + std::to_string(kLargestCallerFile) + " bytes"};
  if (!bytes.starts_with(std::string(kFirstLine) + std::string(kLineEnd))) {
    return Failure{"not a caller file: no \"TALAV CALLER 1\" on the first line"};
  }
  bytes.remove_prefix(kFirstLine.size() + kLineEnd.size());
  CallerIdentity identity;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find(kLineEnd);
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + kLineEnd.size());
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    for (const Key& key : kKeys) {
      if (line.substr(0, colon) == key.name) identity.*key.value = std::string(line.substr(colon + 2));
    }
  }
  return CleanedIdentity(identity);
}

std::string CallerFileName(std::string_view applicationFileName) {
  if (!applicationFileName.ends_with(kApplicationExtension) ||
      applicationFileName.size() == kApplicationExtension.size()) {
    return {};
  }
  applicationFileName.remove_suffix(kApplicationExtension.size());
  return std::string(applicationFileName) + std::string(kCallerExtension);
}

}  // namespace talav
