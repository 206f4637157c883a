// The three roles an applicant may choose, in one table: the code that is
// also the menu row of the role's line on the title screen, the name that
// heads a saved application, the form's questions, the word a spool
// file's name carries, and which answer the form masks. Every place that
// knows a role reads it here, and every place that counts the questions
// (the form's rows, the state's answers, the file's lines, the spool's
// columns) counts kQuestionCount.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace talav {

// The questions every role asks: one form field, one answer and one line
// of a saved application each.
inline constexpr int kQuestionCount = 6;
// A saved application's lines: the role header, then the answers in order.
inline constexpr int kApplicationLineCount = 1 + kQuestionCount;
using ApplicationLines = std::array<std::string, kApplicationLineCount>;

// The questions of a role as the form labels them, 29 characters each,
// padded so that the boxes line up.
using RoleLabels = std::array<std::string_view, kQuestionCount>;
inline constexpr std::size_t kLabelLength = 29;

struct Role {
  int code;                    // the role's menu row, 21..23
  std::string_view name;       // the first line of its saved application
  RoleLabels labels;           // the form's six questions, padded
  std::string_view spoolWord;  // what a spool file's name says of it
  int requiredAnswers;         // the answers, from the first, a whole application has
  int maskedField;             // the answer shown as "*"s, or 0
};

// The most characters an answer holds.
inline constexpr int kLongestAnswer = 24;

inline constexpr int kFirstRoleCode = 21;
inline constexpr int kLastRoleCode = 23;
// The distribution site, whose sixth answer is an optional password.
inline constexpr int kDistributionSiteCode = 23;

inline constexpr std::array<Role, 3> kRoles = {{
    {21,
     "PROGRAMMER",
     {"USER ALAIS                   ", "REAL NAME                    ", "VOICE NUMBER                 ",
      "PROGRAMMING LANGUAGE USED    ", "HOW MANY PROGS HAVE YOU MADE?", "HOW LONG HAVE YOU PROGRAMMED?"},
     "PROGRAMMER",
     6,
     0},
    {22,
     "ARTIST",
     {"USER ALAIS                   ", "REAL NAME                    ", "VOICE NUMBER                 ",
      "DO YOU MAKE VGA, OR ANSI?    ", "HOW MANY PICS HAVE YOU MADE??", "HOW LONG HAVE YOU DONE IT????"},
     "ARTIST",
     6,
     0},
    {23,
     "DIST SITE",
     {"SYSOP ALAIS                  ", "REAL NAME                    ", "VOICE NUMBER                 ",
      "WHAT'S YOUR BOARDS NAME?     ", "WHAT'S YOUR BOARDS#?         ", "NEW USER PASSWORD (IF USED)  "},
     "DISTSITE",
     5,
     6},
}};

// Every role has a label for each question, each as long as the others,
// and requires and masks answers it asks.
constexpr bool RolesAgreeWithTheCount() {
  for (const Role& role : kRoles) {
    for (std::string_view label : role.labels) {
      if (label.size() != kLabelLength) return false;
    }
    if (role.requiredAnswers < 1 || role.requiredAnswers > kQuestionCount) return false;
    if (role.maskedField < 0 || role.maskedField > kQuestionCount) return false;
  }
  return true;
}
static_assert(RolesAgreeWithTheCount(), "a role's labels, required or masked answers disagree with kQuestionCount");

// The role with code `code`, or nullptr.
const Role* RoleOfCode(int code);
// The role whose saved application starts with `name`, or nullptr.
const Role* RoleNamed(std::string_view name);

// The questions of role `code` as the form words them, without the
// padding that lines up the boxes.
std::array<std::string, kQuestionCount> QuestionsOf(int code);

// Whether the form masks answer `field` (1..kQuestionCount) of role `code`.
bool IsMaskedAnswer(int code, int field);

// The answer as the form shows it: itself, or one "*" per character.
std::string MaskedAnswer(int code, int field, const std::string& answer);

}  // namespace talav
