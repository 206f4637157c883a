// The core test harness.
#include "harness.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "application/application_file.hpp"
#include "console/screen_image.hpp"
#include "frontends/headless/headless_frontend.hpp"
#include "frontends/headless/key_script.hpp"
#include "frontends/headless/snapshot.hpp"
#include "program/app/program.hpp"

namespace talav::testing {

const std::string kApplicationFile(kApplicationFileName);

void ScratchDirectory::SetUp() {
  previous_ = std::filesystem::current_path();
  char pattern[] = "/tmp/talav-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
  std::filesystem::current_path(dir_);
  WriteTextScreenImage("TALAV.BSV", 'T', 0x1E, "");
  WriteTextScreenImage("TALAVN.BSV", 'N', 0x2F, "");
  WriteTextScreenImage("DIST.BSV", 'D', 0x4E, "");
}

void ScratchDirectory::TearDown() {
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

void WriteTextScreenImage(const std::filesystem::path& file, char fill, unsigned char attribute,
                          std::string_view text) {
  ScreenImage image;
  image.data.resize(kTextScreenBytes);
  for (std::size_t cell = 0; cell < kTextScreenBytes / 2; ++cell) {
    image.data[2 * cell] = cell < text.size() ? static_cast<std::uint8_t>(text[cell]) : static_cast<std::uint8_t>(fill);
    image.data[2 * cell + 1] = attribute;
  }
  std::ofstream(file, std::ios::binary) << SerializeScreenImage(image);
}

RunResult RunScript(std::string_view script, const SaveSettings& save) {
  auto parsed = ParseKeyScript(script);
  if (!parsed) {
    const ScriptError& bad = parsed.error();
    ADD_FAILURE() << "bad key script at " << bad.line << ":" << bad.column << ": " << bad.message;
    return {};
  }
  HeadlessFrontEnd frontEnd(std::move(*parsed));
  Console console(frontEnd, {"."});
  std::ostringstream trace;
  RunRecorder recorder(trace, true, false);
  console.SetWatcher(&recorder);
  RunResult result;
  result.end = RunProgram(console, save);
  result.trace = trace.str();
  result.screen = console.screen();
  return result;
}

std::string RowText(const Screen& screen, int row) {
  std::string snapshot = FormatSnapshot(screen);
  std::istringstream lines(snapshot);
  std::string line;
  for (int i = 0; i <= row; ++i) std::getline(lines, line);
  return line;
}

std::string RowColours(const Screen& screen, int row) {
  std::string snapshot = FormatSnapshot(screen);
  std::istringstream lines(snapshot);
  std::string line;
  for (int i = 0; i <= screen.rows + row; ++i) std::getline(lines, line);
  return line;
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace talav::testing
