// Composing the notification mail. The subject names the role and the
// caller's alias; the alias passes through spool_text (control characters
// become visible marks) and is then sent base64-encoded as RFC 2047
// encoded words, so not even a mark can break the header. The message id
// is made from the application's id and its spool, each written so that two
// of them never give the same text, so a mail sent again after a crash
// carries the same id and a reader can tell, and two applications never share one.
#include "mains/spool-commands/spool_mail.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "mains/spool-commands/spool_print.hpp"
#include "mains/spool-commands/spool_text.hpp"

namespace talav {
namespace {

constexpr std::size_t kBytesPerWord = 45;  // 60 base64 characters, within the 75 of an encoded word

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(value >> 18) & 63];
    out += kDigits[(value >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(value >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[value & 63] : '=';
  }
  return out;
}

bool IsPlainAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The length of the longest run of whole UTF-8 characters at the front
// of `text` that is at most `most` bytes.
std::size_t WholeCharacters(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text.size();
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end == 0 ? most : end;
}

std::string RfcDate(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[64];
  // The names of days and months are English whatever the locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char zone[8];
  std::strftime(zone, sizeof zone, "%z", &parts);
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %s", kDays[parts.tm_wday], parts.tm_mday,
                kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec, zone);
  return text;
}

std::string MessageIdPart(std::string_view text) {
  std::string part;
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') part += c;
  }
  return part.empty() ? "application" : part;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The id with every byte but letters, digits and '-' written as "=XX":
// two ids never give the same text, and the text is all atext.
std::string EncodedId(std::string_view id) {
  std::string out;
  for (char c : id) {
    const auto b = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      out += c;
    } else {
      out += '=';
      out += kHexDigits[b >> 4];
      out += kHexDigits[b & 15];
    }
  }
  return out;
}

// A mark of the spool's absolute path (FNV-1a, 64 bits), so that one file
// name in two spools gives two message ids, and the same spool always the same.
std::string SpoolMark(const std::filesystem::path& spool) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : std::filesystem::absolute(spool).lexically_normal().string()) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  std::string out;
  for (int shift = 60; shift >= 0; shift -= 4) out += kHexDigits[(hash >> shift) & 15];
  return out;
}

}  // namespace

std::string MessageId(const SpooledApplication& a) {
  const std::string host = a.name && !a.name->host.empty() ? a.name->host : "talav";
  return "<" + EncodedId(a.id) + ".talav-spool." + SpoolMark(a.spool) + "@" + MessageIdPart(host) + ">";
}

Result<void> CheckMailAddress(std::string_view address) {
  if (address.empty()) return Failure{"the address is empty"};
  if (address.size() > 254) return Failure{"the address is too long"};
  if (address.front() == '-' || address.front() == '@' || address.back() == '@') return Failure{"not a mail address"};
  static constexpr std::string_view kAllowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.!#$%&'*+/=?^_`{|}~@-";
  if (address.find_first_not_of(kAllowed) != std::string_view::npos) {
    return Failure{"a mail address of letters, digits and .!#$%&'*+/=?^_`{|}~@- only"};
  }
  if (std::count(address.begin(), address.end(), '@') > 1) return Failure{"more than one @"};
  return {};
}

std::string HeaderText(std::string_view utf8) {
  std::string clean;
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) clean += c;
  }
  if (IsPlainAscii(clean) && clean.find("=?") == std::string::npos) return clean;
  std::string out;
  std::string_view rest = clean;
  while (!rest.empty()) {
    const std::size_t take = WholeCharacters(rest, kBytesPerWord);
    if (!out.empty()) out += "\n ";
    out += "=?UTF-8?B?" + Base64(rest.substr(0, take)) + "?=";
    rest.remove_prefix(take);
  }
  return out;
}

std::string NotificationMail(const SpooledApplication& a, std::string_view address, bool reveal, std::time_t now) {
  std::string subject = "T\u00C5L\u00C5V application";
  if (a.problem.empty()) {
    subject += ": " + ShownRole(a) + ", " + ShownAlias(a);
  } else {
    subject += ": a damaged file";
  }
  std::string mail;
  mail += "To: " + std::string(address) + "\n";
  mail += "Subject: " + HeaderText(subject) + "\n";
  mail += "Date: " + RfcDate(now) + "\n";
  mail += "Message-ID: " + MessageId(a) + "\n";
  mail += "MIME-Version: 1.0\n";
  mail += "Content-Type: text/plain; charset=UTF-8\n";
  mail += "Content-Transfer-Encoding: 8bit\n";
  mail += "\n";
  mail += ApplicationText(a, reveal);
  return mail;
}

}  // namespace talav
