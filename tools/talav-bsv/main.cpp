// talav-bsv: builds the program's screen images from ANSI art, and shows
// an image in a terminal so a screen can be checked without the program.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "ansi-art/ansi_art.hpp"
#include "ansi-art/terminal_picture.hpp"
#include "console/screen_image.hpp"
#include "talav-bsv/files.hpp"

namespace {

constexpr int kFailed = 1;
constexpr int kUsageStatus = 2;

constexpr std::string_view kUsage =
    "usage: talav-bsv from-ansi IN.ans OUT.BSV\n"
    "       talav-bsv show IMAGE.BSV\n"
    "       talav-bsv --help\n"
    "\n"
    "from-ansi  reads ANSI art (code page 437 bytes, as ANSI editors save it) and\n"
    "           writes a whole 80x25 text screen image. Colours ESC[...m (0, 1, 22,\n"
    "           5, 25, 7, 27, 30-37, 39, 40-47, 49), cursor moves ESC[nA/B/C/D,\n"
    "           ESC[r;cH and f, ESC[s and ESC[u, ESC[2J and ESC[K are understood;\n"
    "           other sequences are skipped with a warning. A SUB byte (1A) ends\n"
    "           the art, so a SAUCE record after it is ignored. Rows past 25 are\n"
    "           dropped with a warning. Damaged art (a sequence cut off, absurd\n"
    "           numbers) is refused and OUT.BSV is left as it was.\n"
    "show       prints an image to a UTF-8 terminal in its colours.\n";

int FromAnsi(const std::string& in, const std::string& out) {
  const auto read = talav::bsv::ReadWholeFile(in);
  if (!read) {
    std::cerr << "talav-bsv: " << in << ": " << read.error().message << "\n";
    return kFailed;
  }
  const auto parsed = talav::ansi_art::ParseAnsiArt(*read);
  if (!parsed) {
    std::cerr << "talav-bsv: " << in << ": " << parsed.error().message << "; no image written\n";
    return kFailed;
  }
  const auto& art = *parsed;
  for (const std::string& warning : art.warnings) {
    std::cerr << "talav-bsv: " << in << ": warning: " << warning << "\n";
  }
  if (const auto replaced = talav::bsv::ReplaceFile(out, talav::SerializeScreenImage(art.image)); !replaced) {
    std::cerr << "talav-bsv: " << out << ": " << replaced.error().message << "\n";
    return kFailed;
  }
  return 0;
}

// What a loaded image would put on the screen differs from the file when
// the file is not a whole text screen; the picture shows what the program
// would show, and the warning says why it may look odd.
void WarnIfNotWholeScreen(const std::string& name, const talav::ScreenImage& image, std::size_t fileSize) {
  if (image.tag != 0xFD) {
    std::cerr << "talav-bsv: " << name << ": warning: tag " << static_cast<int>(image.tag) << " instead of 253 (FD)\n";
  }
  if (image.segment != talav::kTextSegment || image.offset != 0 || image.data.size() != talav::kTextScreenBytes) {
    std::cerr << "talav-bsv: " << name << ": warning: not a whole text screen (segment " << std::hex << std::uppercase
              << image.segment << ", offset " << image.offset << std::dec << ", length " << image.data.size()
              << "); showing the bytes that land on the screen\n";
  }
  if (fileSize > talav::kImageHeaderSize + image.data.size()) {
    std::cerr << "talav-bsv: " << name << ": warning: " << fileSize - talav::kImageHeaderSize - image.data.size()
              << " bytes after the data are not part of the image\n";
  }
}

int Show(const std::string& name) {
  const auto read = talav::bsv::ReadWholeFile(name);
  if (!read) {
    std::cerr << "talav-bsv: " << name << ": " << read.error().message << "\n";
    return kFailed;
  }
  const std::string& bytes = *read;
  const auto image = talav::ParseScreenImage(bytes);
  if (!image) {
    std::cerr << "talav-bsv: " << name << ": damaged image: " << bytes.size()
              << (bytes.size() == 1 ? " byte, " : " bytes, ")
              << (bytes.size() < talav::kImageHeaderSize ? "shorter than the 7-byte header"
                                                         : "fewer than the header's length promises")
              << "\n";
    return kFailed;
  }
  WarnIfNotWholeScreen(name, *image, bytes.size());
  talav::Screen screen;
  talav::StoreInTextScreen(*image, screen);
  std::cout << talav::ansi_art::TerminalPicture(screen) << std::flush;
  return std::cout ? 0 : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (args.size() == 3 && args[0] == "from-ansi") return FromAnsi(args[1], args[2]);
  if (args.size() == 2 && args[0] == "show") return Show(args[1]);
  std::cerr << kUsage;
  return kUsageStatus;
}
