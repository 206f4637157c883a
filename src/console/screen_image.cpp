// Reading, writing and storing screen images.
#include "console/screen_image.hpp"

namespace talav {
namespace {

std::uint16_t Word(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

void PutWord(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

}  // namespace

std::optional<ScreenImage> ParseScreenImage(std::string_view file) {
  if (file.size() < kImageHeaderSize) return std::nullopt;
  ScreenImage image;
  image.tag = static_cast<std::uint8_t>(file[0]);
  image.segment = Word(file, 1);
  image.offset = Word(file, 3);
  const std::size_t length = Word(file, 5);
  if (file.size() < kImageHeaderSize + length) return std::nullopt;
  const auto* first = reinterpret_cast<const std::uint8_t*>(file.data()) + kImageHeaderSize;
  image.data.assign(first, first + length);
  return image;
}

std::string SerializeScreenImage(const ScreenImage& image) {
  std::string out;
  out.push_back(static_cast<char>(image.tag));
  PutWord(out, image.segment);
  PutWord(out, image.offset);
  PutWord(out, static_cast<std::uint16_t>(image.data.size()));
  out.append(reinterpret_cast<const char*>(image.data.data()), image.data.size());
  return out;
}

void StoreInTextScreen(const ScreenImage& image, Screen& screen) {
  // Real-mode addresses: segment * 16 + offset, up to just over 1 MiB. The
  // arithmetic is done in 64 bits so that no header value can overflow it.
  const std::int64_t textStart = std::int64_t{kTextSegment} * 16;
  const std::int64_t start = std::int64_t{image.segment} * 16 + image.offset - textStart;
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    const std::int64_t a = start + static_cast<std::int64_t>(i);
    if (a < 0 || a >= static_cast<std::int64_t>(kTextScreenBytes)) continue;
    const int row = static_cast<int>(a / 160) + 1;
    const int column = static_cast<int>(a % 160) / 2 + 1;
    Cell& cell = screen.At(row, column);
    if (a % 2 == 0) {
      cell.character = image.data[i];
    } else {
      cell.attribute = image.data[i];
    }
    screen.changed.set(Screen::Index(row, column));
  }
}

}  // namespace talav
