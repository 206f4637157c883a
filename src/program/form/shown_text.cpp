// Masking of the distribution site's new-user password on the screen; the
// stored answer keeps the characters as typed.
#include "application/roles.hpp"
#include "program/form/form_screen.hpp"

namespace talav {

std::string ShownText(const ProgramState& state, int field, const std::string& text) {
  return MaskedAnswer(state.menuRow, field, text);
}

}  // namespace talav
