// Reading ANSI art: a pen and a cursor walk over an 80-column canvas that
// grows downward; only its first 25 rows become the screen.
#include "ansi-art/ansi_art.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

namespace talav::ansi_art {
namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kSub = 0x1A;

// Limits past which a sequence is taken for damage rather than art: no
// screen needs a move of ten thousand cells or sixteen colour changes at once.
constexpr int kMaxParameter = 9999;
constexpr std::size_t kMaxParameters = 16;
constexpr std::size_t kMaxSequenceLength = 64;
// Moves down stop here, far below the screen, so the row never overflows.
constexpr int kLowestRow = 1000000;

// ANSI numbers its colours with red as bit 0 and blue as bit 2; the PC's
// attribute has them the other way round.
constexpr std::array<std::uint8_t, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

struct Pen {
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool bright = false;
  bool blink = false;
  bool reverse = false;

  std::uint8_t Attribute() const {
    const int shownFore = reverse ? background : foreground;
    const int shownBack = reverse ? foreground : background;
    return static_cast<std::uint8_t>((blink ? 0x80 : 0) | (shownBack << 4) | (bright ? 0x08 : 0) | shownFore);
  }
};

// A CSI sequence split into its parts: ESC [ parameters intermediates final.
struct Sequence {
  std::string_view text;        // the whole sequence, ESC included
  std::string_view parameters;  // bytes 30-3F
  bool hasIntermediates = false;
  char final = 0;
};

std::string Printable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b == kEsc) {
      out += "ESC";
    } else if (b >= 0x20 && b < 0x7F) {
      out.push_back(ch);
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) { cells_.fill(Blank(kBlankAttribute)); }

  Result<ParsedArt> Run() {
    while (at_ < bytes_.size()) {
      const auto b = static_cast<std::uint8_t>(bytes_[at_]);
      if (b == kSub) break;
      if (b == kEsc) {
        if (Result<void> escaped = Escape(); !escaped) return escaped.error();
        continue;
      }
      if (b == '\r') {
        column_ = 1;
        pendingWrap_ = false;
      } else if (b == '\n') {
        ++row_;
        column_ = 1;
        pendingWrap_ = false;
      } else {
        Draw(b);
      }
      ++at_;
    }
    return Finish();
  }

 private:
  using CellBytes = std::array<std::uint8_t, 2>;
  static CellBytes Blank(std::uint8_t attribute) { return {' ', attribute}; }

  std::string Where(std::size_t offset) const {
    return "byte " + std::to_string(offset) + " (row " + std::to_string(row_) + ", column " + std::to_string(column_) +
           ")";
  }

  // The cursor stays on column 80 after a character lands there; only the
  // next character goes on to the next row. So a line of exactly 80
  // characters followed by CR LF does not leave an empty row behind it.
  void Draw(std::uint8_t b) {
    if (pendingWrap_) {
      ++row_;
      column_ = 1;
      pendingWrap_ = false;
    }
    if (row_ <= kRows) {
      cells_[Index(row_, column_)] = {b, pen_.Attribute()};
    } else {
      ++dropped_;
      lastDroppedRow_ = std::max(lastDroppedRow_, row_);
    }
    if (column_ == kColumns) {
      pendingWrap_ = true;
    } else {
      ++column_;
    }
  }

  static std::size_t Index(int row, int column) {
    return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
  }

  // Handles the escape sequence at at_ and moves past it, or says why the
  // input is damaged.
  Result<void> Escape() {
    const std::size_t start = at_;
    if (start + 1 >= bytes_.size() || bytes_[start + 1] == static_cast<char>(kSub)) {
      return Failure{Where(start) + ": escape sequence cut off by the end of the art"};
    }
    const auto next = static_cast<std::uint8_t>(bytes_[start + 1]);
    if (next != '[') return SkipOtherEscape(start);
    Sequence sequence;
    std::size_t i = start + 2;
    for (;; ++i) {
      if (i >= bytes_.size() || bytes_[i] == static_cast<char>(kSub)) {
        return Failure{Where(start) + ": escape sequence " + Printable(bytes_.substr(start, i - start)) +
                       " cut off by the end of the art"};
      }
      if (i - start >= kMaxSequenceLength) {
        return Failure{Where(start) + ": escape sequence " + Printable(bytes_.substr(start, kMaxSequenceLength)) +
                       "... runs on for more than " + std::to_string(kMaxSequenceLength) + " bytes"};
      }
      const auto b = static_cast<std::uint8_t>(bytes_[i]);
      if (b >= 0x40 && b <= 0x7E) break;
      if (b >= 0x20 && b <= 0x2F) {
        sequence.hasIntermediates = true;
      } else if (b < 0x30 || b > 0x3F || sequence.hasIntermediates) {
        return Failure{Where(start) + ": broken escape sequence " + Printable(bytes_.substr(start, i + 1 - start))};
      }
    }
    sequence.text = bytes_.substr(start, i + 1 - start);
    sequence.final = bytes_[i];
    const std::size_t parametersEnd = sequence.text.find_first_not_of("0123456789:;<=>?", 2);
    sequence.parameters = sequence.text.substr(2, parametersEnd - 2);
    at_ = i + 1;
    return Control(sequence, start);
  }

  // Escape sequences of other families (ESC ( B, ESC c, ...) are ESC, any
  // bytes 20-2F, then one final byte 30-7E; art never needs them. An ESC
  // before any other byte stands alone.
  Result<void> SkipOtherEscape(std::size_t start) {
    std::size_t i = start + 1;
    while (i < bytes_.size() && bytes_[i] >= 0x20 && bytes_[i] <= 0x2F) ++i;
    if (i >= bytes_.size() || bytes_[i] == static_cast<char>(kSub)) {
      return Failure{Where(start) + ": escape sequence " + Printable(bytes_.substr(start, i - start)) +
                     " cut off by the end of the art"};
    }
    const bool hasIntermediates = i > start + 1;
    const bool hasFinal = bytes_[i] >= 0x30 && bytes_[i] <= 0x7E;
    if (hasIntermediates && !hasFinal) {
      return Failure{Where(start) + ": broken escape sequence " + Printable(bytes_.substr(start, i + 1 - start))};
    }
    const std::size_t end = hasFinal ? i + 1 : start + 1;
    at_ = end;
    NoteSkipped(bytes_.substr(start, end - start), start);
    return {};
  }

  // The numbers of a parameter text made of digits and ";"; an empty one
  // is 0. Numbers past the limits make a Failure instead.
  Result<std::vector<int>> ParseNumbers(std::string_view text, std::size_t start) const {
    std::vector<int> numbers;
    std::size_t from = 0;
    while (true) {
      const std::size_t end = std::min(text.find(';', from), text.size());
      long value = 0;
      for (std::size_t k = from; k < end; ++k) {
        value = std::min<long>(value * 10 + (text[k] - '0'), kMaxParameter + 1L);
      }
      if (value > kMaxParameter) {
        return Failure{Where(start) + ": absurd number " + std::string(text.substr(from, end - from)) +
                       " in escape sequence (at most " + std::to_string(kMaxParameter) + ")"};
      }
      numbers.push_back(static_cast<int>(value));
      if (numbers.size() > kMaxParameters) {
        return Failure{Where(start) + ": more than " + std::to_string(kMaxParameters) +
                       " numbers in one escape sequence"};
      }
      if (end == text.size()) return numbers;
      from = end + 1;
    }
  }

  // Acts on a CSI sequence; a form this reader does not know (private
  // markers such as "?7h", intermediates, other finals) is skipped.
  Result<void> Control(const Sequence& sequence, std::size_t start) {
    const bool plainNumbers =
        !sequence.hasIntermediates && sequence.parameters.find_first_not_of("0123456789;") == std::string_view::npos;
    if (!plainNumbers) {
      NoteSkipped(sequence.text, start);
      return {};
    }
    const Result<std::vector<int>> numbers = ParseNumbers(sequence.parameters, start);
    if (!numbers) return numbers.error();
    const std::vector<int>& n = *numbers;
    const int count = std::max(n[0], 1);  // a move by 0 or by nothing is a move by 1
    switch (sequence.final) {
      case 'm': Colour(n, sequence.text, start); return {};
      case 'A': MoveTo(std::max(row_ - count, 1), column_); return {};
      case 'B': MoveTo(std::min(row_ + count, kLowestRow), column_); return {};
      case 'C': MoveTo(row_, std::min(column_ + count, kColumns)); return {};
      case 'D': MoveTo(row_, std::max(column_ - count, 1)); return {};
      case 'H':
      case 'f': MoveTo(std::max(n[0], 1), std::min(std::max(n.size() > 1 ? n[1] : 1, 1), kColumns)); return {};
      case 's':
        savedRow_ = row_;
        savedColumn_ = column_;
        return {};
      case 'u': MoveTo(savedRow_, savedColumn_); return {};
      case 'J':
        if (n.size() == 1 && n[0] == 2) {
          cells_.fill(Blank(pen_.Attribute()));
          MoveTo(1, 1);
          return {};
        }
        break;
      case 'K':
        if (n.size() == 1 && n[0] == 0) {
          EraseToEndOfRow();
          return {};
        }
        break;
      default: break;
    }
    NoteSkipped(sequence.text, start);
    return {};
  }

  void MoveTo(int row, int column) {
    row_ = row;
    column_ = column;
    pendingWrap_ = false;
  }

  void EraseToEndOfRow() {
    if (row_ > kRows) return;
    for (int c = column_; c <= kColumns; ++c) cells_[Index(row_, c)] = Blank(pen_.Attribute());
  }

  void Colour(const std::vector<int>& numbers, std::string_view text, std::size_t start) {
    for (const int k : numbers) {
      if (k == 0) {
        pen_ = Pen{};
      } else if (k == 1) {
        pen_.bright = true;
      } else if (k == 22) {
        pen_.bright = false;
      } else if (k == 5) {
        pen_.blink = true;
      } else if (k == 25) {
        pen_.blink = false;
      } else if (k == 7) {
        pen_.reverse = true;
      } else if (k == 27) {
        pen_.reverse = false;
      } else if (k >= 30 && k <= 37) {
        pen_.foreground = kPcColour[static_cast<std::size_t>(k - 30)];
      } else if (k == 39) {
        pen_.foreground = 7;
      } else if (k >= 40 && k <= 47) {
        pen_.background = kPcColour[static_cast<std::size_t>(k - 40)];
      } else if (k == 49) {
        pen_.background = 0;
      } else {
        // 38 and 48 take further numbers as their arguments, so nothing
        // after them can be read as a colour of its own.
        NoteSkipped(std::string(text) + " (number " + std::to_string(k) + ")", start);
        if (k == 38 || k == 48) return;
      }
    }
  }

  // One warning per distinct sequence, however often it occurs.
  void NoteSkipped(std::string_view text, std::size_t start) {
    auto [it, inserted] = skipped_.try_emplace(Printable(text), Skipped{start, 0});
    ++it->second.count;
    if (inserted) skippedOrder_.push_back(it->first);
  }

  Result<ParsedArt> Finish() {
    ParsedArt art;
    for (const std::string& text : skippedOrder_) {
      const Skipped& s = skipped_.at(text);
      std::string line = "skipped unknown sequence " + text + " (first at byte " + std::to_string(s.firstAt) + ")";
      if (s.count > 1) line += ", " + std::to_string(s.count) + " times";
      art.warnings.push_back(line);
    }
    if (dropped_ > 0) {
      art.warnings.push_back("the art goes on past row 25: " + std::to_string(dropped_) + " characters on rows 26 to " +
                             std::to_string(lastDroppedRow_) + " dropped");
    }
    if (LooksLikeUtf8()) {
      art.warnings.push_back(
          "the file looks like UTF-8 text (byte triples such as E2 96 88); ANSI art is "
          "code page 437 bytes, so these show as three other characters each");
    }
    art.image.data.reserve(kTextScreenBytes);
    for (const CellBytes& cell : cells_) art.image.data.insert(art.image.data.end(), cell.begin(), cell.end());
    return art;
  }

  // Box and block characters in UTF-8 start with E2 94, E2 95 or E2 96;
  // in code page 437 art that triple (a gamma and two accented letters) is rare.
  bool LooksLikeUtf8() const {
    const std::string_view art = bytes_.substr(0, at_);
    int triples = 0;
    for (std::size_t i = 0; i + 2 < art.size(); ++i) {
      const auto b1 = static_cast<std::uint8_t>(art[i + 1]);
      const auto b2 = static_cast<std::uint8_t>(art[i + 2]);
      if (static_cast<std::uint8_t>(art[i]) == 0xE2 && b1 >= 0x94 && b1 <= 0x96 && b2 >= 0x80 && b2 <= 0xBF) {
        ++triples;
      }
    }
    return triples >= 3;
  }

  struct Skipped {
    std::size_t firstAt;
    int count;
  };

  std::string_view bytes_;
  std::size_t at_ = 0;
  std::array<CellBytes, kRows * kColumns> cells_{};
  int row_ = 1;
  int column_ = 1;
  bool pendingWrap_ = false;
  int savedRow_ = 1;
  int savedColumn_ = 1;
  Pen pen_;
  long dropped_ = 0;
  int lastDroppedRow_ = 0;
  std::map<std::string, Skipped> skipped_;
  std::vector<std::string> skippedOrder_;
};

}  // namespace

Result<ParsedArt> ParseAnsiArt(std::string_view bytes) { return Reader(bytes).Run(); }

}  // namespace talav::ansi_art
