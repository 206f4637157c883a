// talav-spool export: every application as RFC 4180 CSV with a header row,
// or as JSON (one array, or one object per line), in UTF-8, for a
// spreadsheet or a script. The masked answer is left out unless revealed:
// an empty field in CSV, null in JSON.
#pragma once

#include <ostream>
#include <span>

#include "application/spool_reader.hpp"

namespace talav {

void ExportCsv(std::ostream& out, std::span<const SpooledApplication> applications, bool reveal);
void ExportJson(std::ostream& out, std::span<const SpooledApplication> applications, bool reveal, bool oneLineEach);

}  // namespace talav
