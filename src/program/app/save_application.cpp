// Esc on the form ends here: a complete form is written and the role's
// closing screen shown; an incomplete one is refused on the cleared form.
// Either screen stays until the space bar is pressed.
// A complete form also goes to the spool when one is set.
#include "program/app/save_application.hpp"

#include <ctime>
#include <string_view>

#include "application/application_file.hpp"
#include "application/spool.hpp"
#include "console/fatal_stop.hpp"
#include "program/form/layout.hpp"

namespace talav {
namespace {

constexpr std::string_view kPressSpace = "PRESS SPACE";

bool AnswersPresent(const ProgramState& state, int count) {
  for (int n = 1; n <= count; ++n) {
    if (state.answers[n].empty()) return false;
  }
  return true;
}

void WaitForSpace(Console& console) {
  while (console.PollKey() != " ") {
  }
}

// The spool first, so that the application is safe under a name of its
// own before "TÅLÅV.APP" is touched; a spool that cannot be written stops
// the program with the application file as it was. Once the spool has it,
// the application is no longer at risk: a failed "TÅLÅV.APP" then stops
// the program with the spool file named, or, where the spool suffices,
// is only counted.
void WriteApplication(ProgramState& state, Console& console, const std::string& header) {
  ApplicationLines lines{header};
  for (std::size_t n = 1; n <= kQuestionCount; ++n) lines[n] = state.answers[n];
  const std::string contents = ApplicationFileContents(lines);
  if (state.save.spool) {
    const std::string host = ThisHost();
    const CallerIdentity* caller = state.save.caller ? &*state.save.caller : nullptr;
    const SpoolEntry entry{std::time(nullptr), header, state.save.node, host, caller};
    std::string name;
    if (const Saved spooled = SpoolFile(RealFileSystem(), *state.save.spool, entry, contents, &name); !spooled) {
      console.StopWithError(spooled.error().code, spooled.error().where);
    }
    state.applicationBeingSaved = false;
    state.spooledAs = (*state.save.spool / name).string();
  }
  if (const Saved replaced = ReplaceFile(RealFileSystem(), ".", kApplicationFileName, contents); !replaced) {
    const FileFailure& failure = replaced.error();
    if (!state.save.spool || !state.save.spoolSuffices) console.StopWithError(failure.code, failure.where);
    ++state.applicationsOnlyInSpool;
    state.applicationFileProblem = ErrorMessage(failure.code);
  }
  state.spooledAs.clear();
}

void ShowClosingScreen(Console& console, std::string_view image) {
  console.ClearScreen();
  console.SetMode(kTextMode);
  console.LoadScreenImage(image);
  console.PrintText(kPressSpace);
  WaitForSpace(console);
}

void RefuseForm(Console& console) {
  console.ClearScreen();
  console.MoveCursor(1, 1);
  console.SetColour(layout::colour::kDarkGrey);
  console.PrintText("FORM NOT COMPLETE, INFORMATION, NOT SAVED");
  console.PrintText(kPressSpace);
  WaitForSpace(console);
}

void Save(ProgramState& state, Console& console, int required, const std::string& header, std::string_view image) {
  if (AnswersPresent(state, required)) {
    // A failed write stops the program with this still set.
    state.applicationBeingSaved = true;
    WriteApplication(state, console, header);
    state.applicationBeingSaved = false;
    ++state.applicationsSaved;
    ShowClosingScreen(console, image);
  } else {
    ++state.applicationsRefused;
    RefuseForm(console);
  }
}

}  // namespace

void SaveApplication(ProgramState& state, Console& console) {
  const Role* role = RoleOfCode(state.menuRow);
  Save(state, console, role != nullptr ? role->requiredAnswers : layout::kFieldCount, state.roleName, "TALAVN.BSV");
}

void SaveSiteApplication(ProgramState& state, Console& console) {
  const Role& site = *RoleOfCode(kDistributionSiteCode);
  Save(state, console, site.requiredAnswers, std::string(site.name), "DIST.BSV");
}

}  // namespace talav
