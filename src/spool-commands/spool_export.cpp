// The export formats. Both carry the same fields in the same order: id,
// file, saved (local time with its offset), role, node, host, done,
// problem, the six answers, and the caller from the caller file: the way
// in, the board's alias and real name for them, their node and the board
// and the caller's own address (empty in CSV, null in JSON, where not
// known). Texts are UTF-8 from spool_text, so they
// hold no control character; the quoting below is complete all the same.
// CSV fields that a spreadsheet would run as a formula are made text.
#include "spool-commands/spool_export.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/roles.hpp"
#include "spool-commands/spool_print.hpp"
#include "spool-commands/spool_text.hpp"

namespace talav {
namespace {

struct Record {
  std::string id, file, saved, role, node, host;
  bool done = false;
  std::optional<std::string> problem;
  std::vector<std::optional<std::string>> answers;  // six for a whole application, none otherwise
  std::optional<CallerIdentity> caller;             // as UTF-8
};

std::optional<std::string> UnlessEmpty(const std::string& cp437) {
  if (cp437.empty()) return std::nullopt;
  return ShownCp437(cp437);
}

// The caller's values, in the order of the caller file: way, alias, real
// name, node, board, address.
std::array<std::optional<std::string>, 6> CallerFields(const std::optional<CallerIdentity>& c) {
  if (!c) return {};
  return {UnlessEmpty(c->way),  UnlessEmpty(c->alias), UnlessEmpty(c->realName),
          UnlessEmpty(c->node), UnlessEmpty(c->board), UnlessEmpty(c->address)};
}

Record RecordOf(const SpooledApplication& a, bool reveal) {
  Record r;
  r.id = ShownName(a.id);
  r.file = ShownName(a.path.string());
  r.saved = LocalIsoTime(a.savedAt);
  r.role = a.problem.empty() ? ShownCp437(a.lines[0]) : "";
  r.node = a.name ? a.name->node : "";
  r.host = a.name ? a.name->host : "";
  r.done = a.done;
  r.caller = a.caller;
  if (!a.problem.empty()) {
    r.problem = a.problem;
    return r;
  }
  for (int field = 1; field <= 6; ++field) {
    if (!reveal && IsMaskedAnswer(a.menuRow, field)) {
      r.answers.emplace_back(std::nullopt);
    } else {
      r.answers.emplace_back(ShownCp437(a.lines[static_cast<std::size_t>(field)]));
    }
  }
  return r;
}

// A field that a spreadsheet would take for a formula (OWASP's list: one
// that begins with =, +, -, @, a tab or a carriage return) gets a single
// quote in front, which makes it text, and is quoted.
bool RunsAsFormula(const std::string& text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

std::string CsvField(const std::string& text) {
  const bool formula = RunsAsFormula(text);
  if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = formula ? "\"'" : "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonCaller(const std::optional<CallerIdentity>& caller) {
  if (!caller) return "null";
  static constexpr const char* kNames[] = {"way", "alias", "name", "node", "board", "address"};
  const auto fields = CallerFields(caller);
  std::string out = "{";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out += std::string(i == 0 ? "" : ",") + "\"" + kNames[i] + "\":" + (fields[i] ? JsonString(*fields[i]) : "null");
  }
  return out + "}";
}

std::string JsonObject(const Record& r) {
  std::string out = "{\"id\":" + JsonString(r.id) + ",\"file\":" + JsonString(r.file) +
                    ",\"saved\":" + JsonString(r.saved) + ",\"role\":" + JsonString(r.role) +
                    ",\"node\":" + JsonString(r.node) + ",\"host\":" + JsonString(r.host) +
                    ",\"done\":" + (r.done ? "true" : "false") +
                    ",\"problem\":" + (r.problem ? JsonString(*r.problem) : "null") + ",\"answers\":";
  if (r.problem) {
    out += "null";
  } else {
    out += "[";
    for (std::size_t i = 0; i < r.answers.size(); ++i) {
      if (i > 0) out += ",";
      out += r.answers[i] ? JsonString(*r.answers[i]) : "null";
    }
    out += "]";
  }
  return out + ",\"caller\":" + JsonCaller(r.caller) + "}";
}

}  // namespace

void ExportCsv(std::ostream& out, std::span<const SpooledApplication> applications, bool reveal) {
  out << "id,file,saved,role,node,host,done,problem,answer1,answer2,answer3,answer4,answer5,answer6,"
         "way,caller_alias,caller_name,caller_node,board,caller_address\r\n";
  for (const SpooledApplication& a : applications) {
    const Record r = RecordOf(a, reveal);
    std::string line = CsvField(r.id) + "," + CsvField(r.file) + "," + CsvField(r.saved) + "," + CsvField(r.role) +
                       "," + CsvField(r.node) + "," + CsvField(r.host) + "," + (r.done ? "yes" : "no") + "," +
                       CsvField(r.problem.value_or(""));
    for (std::size_t i = 0; i < 6; ++i) {
      line += ",";
      if (i < r.answers.size() && r.answers[i]) line += CsvField(*r.answers[i]);
    }
    for (const auto& field : CallerFields(r.caller)) line += "," + (field ? CsvField(*field) : std::string());
    out << line << "\r\n";
  }
}

void ExportJson(std::ostream& out, std::span<const SpooledApplication> applications, bool reveal, bool oneLineEach) {
  if (oneLineEach) {
    for (const SpooledApplication& a : applications) out << JsonObject(RecordOf(a, reveal)) << '\n';
    return;
  }
  out << "[";
  for (std::size_t i = 0; i < applications.size(); ++i) {
    out << (i == 0 ? "\n" : ",\n") << JsonObject(RecordOf(applications[i], reveal));
  }
  out << "\n]\n";
}

}  // namespace talav
