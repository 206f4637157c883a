// Masking of the distribution site's new-user password on the screen; the
// stored answer keeps the characters as typed.
#include "form/form_screen.hpp"
#include "form/layout.hpp"

namespace talav {

std::string ShownText(const ProgramState& state, int field, const std::string& text) {
  if (field == 6 && state.menuRow == layout::kDistributionSiteRow) {
    return std::string(text.size(), '*');
  }
  return text;
}

}  // namespace talav
