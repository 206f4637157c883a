// What talav-spool list and show print: one line per application in
// columns that line up, and one application whole, under the form's own
// questions. Every text reaches the output through spool_text, so no
// control byte is ever printed raw.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "application/spool_reader.hpp"

namespace talav {

// The columns of `list`: id, with `withState` whether it is new or done,
// local time, role, node, host, the way the caller came in, the board's
// alias for them and the board's name (from the caller file, "-" without
// one), and the alias typed on the form; a header line first.
void PrintList(std::ostream& out, std::span<const SpooledApplication> applications, bool withState);

// One application for a reader: its id and where it came from, who the
// caller is to the board (when a caller file is beside it), the role, and
// each answer under its question. The masked answer is shown as
// asterisks unless `reveal`.
std::string ApplicationText(const SpooledApplication& application, bool reveal);

// The role of a whole application as printed ("DIST SITE"), else "-".
std::string ShownRole(const SpooledApplication& application);

// The alias of a whole application, else what is wrong with the file.
std::string ShownAlias(const SpooledApplication& application);

}  // namespace talav
