// The mail that talav-spool notify hands to sendmail -t for one
// application: headers the recipient's reader understands (MIME, UTF-8),
// in which no caller's text can start a header of its own, and the
// application as show prints it in the body.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "application/spool_reader.hpp"
#include "console/result.hpp"

namespace talav {

// Whether `address` may be a recipient: a plain address such as
// "root" or "group@example.org", with nothing sendmail or a header could
// take as more; if not, a Failure says what is wrong.
Result<void> CheckMailAddress(std::string_view address);

// The whole message, lines ended by LF, as sendmail -t reads it. The
// masked answer is shown as asterisks unless `reveal`.
std::string NotificationMail(const SpooledApplication& application, std::string_view address, bool reveal,
                             std::time_t now);

// The message id of the mail for `application`: "<ID.talav-spool.SPOOL@HOST>",
// the id with every byte but letters, digits and '-' as "=XX", SPOOL a mark
// of the spool's path. The same application always gets the same one; two
// never share one.
std::string MessageId(const SpooledApplication& application);

// A header value for any UTF-8 text: control characters (CR and LF among
// them) taken out, then as RFC 2047 encoded words where it is not plain
// ASCII.
std::string HeaderText(std::string_view utf8);

}  // namespace talav
