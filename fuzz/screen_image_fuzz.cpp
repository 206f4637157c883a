// Fuzz target: a screen-image file of any bytes and any header values.
// The bytes are parsed and stored into a text screen, and the same bytes
// are loaded from a real file through the console. Every byte must land in
// the cell its address names and nowhere else, a file too short for its
// length field must stop with "Bad file mode", and loading must move
// neither the cursor nor the colour.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/frontend.hpp"
#include "console/program_end.hpp"
#include "console/screen_image.hpp"
#include "fuzz_check.hpp"
#include "scratch_directory.hpp"

namespace {

using talav::Cell;
using talav::Screen;

class SilentFrontEnd final : public talav::FrontEnd {
 public:
  void Show(const Screen&) override {}
  void Pace() override {}
  void CollectKeys(talav::KeyQueue&) override { throw talav::ProgramEnd{0, {}}; }
  void CollectKeysAfter(std::chrono::milliseconds, talav::KeyQueue&) override {}
  bool Interactive() const override { return false; }
};

const std::filesystem::path& ScratchDirectory() { return talav::fuzz::ScratchDirectory("image"); }

unsigned Word(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

// A screen whose cells all differ from one another, with no change marks,
// so a byte stored into the wrong cell, or a change mark on a cell that no
// byte reached, shows.
Screen PatternedScreen() {
  Screen screen;
  for (std::size_t i = 0; i < screen.cells.size(); ++i) {
    screen.cells[i] = Cell{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
  }
  screen.changed.reset();
  screen.modeChanged = false;
  return screen;
}

// Checks `after` against the image stored into `before`, cell by cell,
// from the addresses alone: byte i of the data lands at text-screen byte
// (segment * 16 + offset - 0xB8000) + i.
void CheckStored(std::string_view file, const Screen& before, const Screen& after) {
  const long long start = static_cast<long long>(Word(file, 1)) * 16 + Word(file, 3) - 0xB8000LL;
  const long long length = Word(file, 5);
  for (int index = 0; index < talav::kColumns * talav::kMaxRows; ++index) {
    const long long characterAt = 2LL * index - start;
    const long long attributeAt = characterAt + 1;
    const bool inText = index < 2000;
    Cell expected = before.cells[index];
    bool touched = false;
    if (inText && characterAt >= 0 && characterAt < length) {
      expected.character = static_cast<std::uint8_t>(file[7 + characterAt]);
      touched = true;
    }
    if (inText && attributeAt >= 0 && attributeAt < length) {
      expected.attribute = static_cast<std::uint8_t>(file[7 + attributeAt]);
      touched = true;
    }
    FUZZ_REQUIRE(after.cells[index] == expected);
    FUZZ_REQUIRE(after.changed.test(index) == touched);
  }
}

void CheckParseAndStore(std::string_view file) {
  const auto image = talav::ParseScreenImage(file);
  const bool whole = file.size() >= 7 && file.size() >= 7 + Word(file, 5);
  FUZZ_REQUIRE(image.has_value() == whole);
  if (!image) return;
  FUZZ_REQUIRE(image->tag == static_cast<unsigned char>(file[0]));
  FUZZ_REQUIRE(image->segment == Word(file, 1));
  FUZZ_REQUIRE(image->offset == Word(file, 3));
  FUZZ_REQUIRE(image->data.size() == Word(file, 5));
  // Bytes after the data are not part of the image.
  FUZZ_REQUIRE(talav::SerializeScreenImage(*image) == file.substr(0, 7 + image->data.size()));

  const Screen before = PatternedScreen();
  Screen after = before;
  talav::StoreInTextScreen(*image, after);
  CheckStored(file, before, after);
}

void CheckConsoleLoad(std::string_view file) {
  const std::filesystem::path path = ScratchDirectory() / "IMAGE.BSV";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out) std::abort();
  }
  SilentFrontEnd frontEnd;
  talav::Console console(frontEnd, {ScratchDirectory()});
  console.ClearScreen();
  const Screen before = console.screen();
  const bool whole = file.size() >= 7 && file.size() >= 7 + Word(file, 5);
  try {
    console.LoadScreenImage("IMAGE.BSV");
  } catch (const talav::ProgramEnd& end) {
    FUZZ_REQUIRE(!whole);
    FUZZ_REQUIRE(end.status == 54);
    FUZZ_REQUIRE(end.message.starts_with("Bad file mode in module "));
    return;
  }
  FUZZ_REQUIRE(whole);
  const Screen& after = console.screen();
  FUZZ_REQUIRE(after.mode == 0 && after.rows == 25);
  FUZZ_REQUIRE(after.cursorRow == before.cursorRow && after.cursorColumn == before.cursorColumn);
  FUZZ_REQUIRE(after.colour == before.colour);
  Screen expected = before;
  talav::StoreInTextScreen(*talav::ParseScreenImage(file), expected);
  FUZZ_REQUIRE(after.cells == expected.cells);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  CheckParseAndStore(file);
  CheckConsoleLoad(file);
  return 0;
}
