// A person's run of the program and the words it leaves in their shell.
#include "mains/person-run/person_run.hpp"

#include <iostream>

#include "console/console.hpp"
#include "console/cp437.hpp"
#include "mains/image-directories/image_directories.hpp"

namespace talav {

ProgramReport RunForPerson(FrontEnd& frontEnd, const SaveSettings& save, const std::filesystem::path& talavDirectory) {
  Console console(frontEnd, ImageDirectories(talavDirectory));
  return RunProgram(console, save);
}

int FinishForPerson(const ProgramReport& end) {
  if (!end.message.empty()) std::cerr << cp437::ToUtf8(end.message) << "\n";
  if (!end.spooledAs.empty()) std::cerr << "talav: the application is safe in the spool as " << end.spooledAs << "\n";
  return end.status;
}

}  // namespace talav
