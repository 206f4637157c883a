// Looking roles up in the one table, and the form's masking of an answer.
#include "application/roles.hpp"

#include <algorithm>

namespace talav {

const Role* RoleOfCode(int code) {
  const auto found = std::find_if(kRoles.begin(), kRoles.end(), [&](const Role& r) { return r.code == code; });
  return found == kRoles.end() ? nullptr : &*found;
}

const Role* RoleNamed(std::string_view name) {
  const auto found = std::find_if(kRoles.begin(), kRoles.end(), [&](const Role& r) { return r.name == name; });
  return found == kRoles.end() ? nullptr : &*found;
}

std::array<std::string, kQuestionCount> QuestionsOf(int code) {
  std::array<std::string, kQuestionCount> questions;
  const Role* role = RoleOfCode(code);
  if (role == nullptr) return questions;
  for (std::size_t n = 0; n < questions.size(); ++n) {
    std::string_view label = role->labels[n];
    while (label.ends_with(' ')) label.remove_suffix(1);
    questions[n] = std::string(label);
  }
  return questions;
}

bool IsMaskedAnswer(int code, int field) {
  const Role* role = RoleOfCode(code);
  return role != nullptr && role->maskedField != 0 && role->maskedField == field;
}

std::string MaskedAnswer(int code, int field, const std::string& answer) {
  return IsMaskedAnswer(code, field) ? std::string(answer.size(), '*') : answer;
}

}  // namespace talav
