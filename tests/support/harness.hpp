// Test harness for the program's core: runs key scripts on the in-memory
// console inside a scratch directory holding small screen images, and reads
// the resulting screen back as text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "application/save_settings.hpp"
#include "console/console.hpp"
#include "console/program_end.hpp"
#include "console/screen.hpp"
#include "program/app/program.hpp"

namespace talav::testing {

// A scratch directory that becomes the current directory for one test and
// holds the three screen images (each a recognisable pattern).
class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir_;

 private:
  std::filesystem::path previous_;
};

// Writes an image file: a whole text screen of `fill` characters in
// `attribute`, with `text` at row 1, column 1.
void WriteTextScreenImage(const std::filesystem::path& file, char fill, unsigned char attribute, std::string_view text);

struct RunResult {
  ProgramReport end;
  std::string trace;  // one line per console operation
  Screen screen;      // the screen when the run ended
};

// Runs the whole program with the keys of a key script, saving as `save` says.
RunResult RunScript(std::string_view script, const SaveSettings& save = {});

// Row `row` of a screen as UTF-8 glyphs (blank cells in mode 12 as spaces).
std::string RowText(const Screen& screen, int row);
// The 80 attributes (mode 0) or colours (mode 12) of a row, as hex pairs.
std::string RowColours(const Screen& screen, int row);

// The file's bytes, or "" if it does not exist.
std::string ReadFile(const std::filesystem::path& file);
extern const std::string kApplicationFile;

}  // namespace talav::testing
