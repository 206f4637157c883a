// The stand-in encoder.
#include "console/door/interim_encoder.hpp"

#include "console/cp437.hpp"

namespace talav::door {
namespace {

constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string SgrOf(const Screen& frame, const Cell& cell) {
  const bool graphics = frame.mode == kGraphicsMode;
  const int foreground = cell.attribute & 15;
  const int background = graphics ? 0 : (cell.attribute >> 4) & 7;
  const bool blink = !graphics && (cell.attribute & 0x80) != 0;
  std::string sgr = "\x1b[0";
  if (foreground >= 8) sgr += ";1";
  if (blink) sgr += ";5";
  sgr += ";" + std::to_string(30 + kAnsiOfPc[foreground & 7]) + ";" + std::to_string(40 + kAnsiOfPc[background]) + "m";
  return sgr;
}

}  // namespace

std::string InterimEncoder::Encode(const Screen& frame, bool whole) {
  std::string out;
  for (int index = 0; index < frame.rows * kColumns; ++index) {
    if (!whole && !frame.changed.test(index)) continue;
    Cell cell = frame.cells[index];
    if (frame.mode == kGraphicsMode && (cell.attribute & 15) == 0) cell.character = ' ';
    out += "\x1b[" + std::to_string(index / kColumns + 1) + ";" + std::to_string(index % kColumns + 1) + "H";
    const std::string sgr = SgrOf(frame, cell);
    if (sgr != sgr_) out += sgr;
    sgr_ = sgr;
    std::uint8_t byte = cell.character;
    if (byte == 0x00 || byte == 0xFF) byte = ' ';
    if (utf8_ && byte >= 0x80) {
      cp437::AppendUtf8(out, cp437::ToUnicode(byte));
    } else if (utf8_ && byte < 0x20) {
      cp437::AppendUtf8(out, cp437::ToUnicode(byte));
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

}  // namespace talav::door
