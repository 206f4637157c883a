// The list's columns are measured in terminal columns (spool_text's
// DisplayWidth), so that CP437 letters, which are one column but two or
// three UTF-8 bytes, keep the columns straight.
#include "spool-commands/spool_print.hpp"

#include <algorithm>
#include <vector>

#include "application/roles.hpp"
#include "spool-commands/spool_text.hpp"

namespace talav {
namespace {

constexpr std::string_view kGap = "  ";

std::string NodeOf(const SpooledApplication& a) { return a.name ? ShownName(a.name->node) : "-"; }

std::string HostOf(const SpooledApplication& a) {
  return a.name && !a.name->host.empty() ? ShownName(a.name->host) : "-";
}

// A caller's value as printed, or "-" when the drop file did not carry it.
std::string OrDash(const std::string& cp437) { return cp437.empty() ? "-" : ShownCp437(cp437); }

std::string WayOf(const SpooledApplication& a) { return a.caller ? OrDash(a.caller->way) : "-"; }
std::string CallerOf(const SpooledApplication& a) { return a.caller ? OrDash(a.caller->alias) : "-"; }
std::string BoardOf(const SpooledApplication& a) { return a.caller ? OrDash(a.caller->board) : "-"; }

// "  caller alias "X", real name "Y", node 3, board "Z", came in by telnet,
// from 203.0.113.7",
// with what the drop file carried; nothing without a caller file.
std::string CallerLine(const SpooledApplication& a) {
  if (!a.callerProblem.empty()) return "  caller ! " + ShownName(a.callerProblem) + "\n";
  if (!a.caller) return {};
  const CallerIdentity& c = *a.caller;
  std::string parts;
  const auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
  if (!c.alias.empty()) add("alias \"" + ShownCp437(c.alias) + "\"");
  if (!c.realName.empty()) add("real name \"" + ShownCp437(c.realName) + "\"");
  if (!c.node.empty()) add("node " + ShownCp437(c.node));
  if (!c.board.empty()) add("board \"" + ShownCp437(c.board) + "\"");
  if (!c.way.empty()) add("came in by " + ShownCp437(c.way));
  if (!c.address.empty()) add("from " + ShownCp437(c.address));
  return parts.empty() ? std::string() : "  caller " + parts + "\n";
}

}  // namespace

std::string ShownRole(const SpooledApplication& application) {
  return application.problem.empty() ? ShownCp437(application.lines[0]) : "-";
}

std::string ShownAlias(const SpooledApplication& application) {
  return application.problem.empty() ? ShownCp437(application.lines[1]) : "! " + application.problem;
}

void PrintList(std::ostream& out, std::span<const SpooledApplication> applications, bool withState) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header = {"ID", "SAVED", "ROLE", "NODE", "HOST", "WAY", "CALLER", "BOARD", "ALIAS"};
  if (withState) header.insert(header.begin() + 1, "STATE");
  rows.push_back(header);
  for (const SpooledApplication& a : applications) {
    std::vector<std::string> row = {ShownName(a.id), LocalTime(a.savedAt), ShownRole(a), NodeOf(a),    HostOf(a),
                                    WayOf(a),        CallerOf(a),          BoardOf(a),   ShownAlias(a)};
    if (withState) row.insert(row.begin() + 1, a.done ? "done" : "new");
    rows.push_back(std::move(row));
  }
  std::vector<std::size_t> widths(header.size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += i + 1 < row.size() ? PadTo(row[i], widths[i]) + std::string(kGap) : row[i];
    }
    out << line << '\n';
  }
}

std::string ApplicationText(const SpooledApplication& a, bool reveal) {
  std::string text = ShownName(a.id) + (a.done ? " (done)" : "") + "\n";
  text += "  saved " + LocalTime(a.savedAt) + ", node " + NodeOf(a) + ", host " + HostOf(a) + "\n";
  text += "  file  " + ShownName(a.path.string()) + "\n";
  text += CallerLine(a);
  if (!a.problem.empty()) return text + "  ! " + a.problem + "\n";
  text += "\n" + ShownRole(a) + "\n";
  const auto questions = QuestionsOf(a.menuRow);
  for (int field = 1; field <= 6; ++field) {
    const std::string& answer = a.lines[static_cast<std::size_t>(field)];
    text += ShownCp437(questions[static_cast<std::size_t>(field - 1)]) + "\n";
    text += "    " + ShownCp437(reveal ? answer : MaskedAnswer(a.menuRow, field, answer)) + "\n";
  }
  return text;
}

}  // namespace talav
