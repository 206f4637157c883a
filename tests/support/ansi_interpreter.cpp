// The tests' ANSI terminal.
#include "ansi_interpreter.hpp"

#include <algorithm>

#include "console/cp437.hpp"

namespace talav::ansi::testing {
namespace {

std::vector<std::string> Split(std::string_view text, char by) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(by, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

int Number(const std::string& text, int otherwise) { return text.empty() ? otherwise : std::stoi(text); }

}  // namespace

// Where the far screen differs from what the frame's cells look like, or "".
std::string Difference(const AnsiInterpreter& far, const Screen& frame, int top, int left) {
  for (int row = 0; row < frame.rows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      ShownCell wanted = Appearance(frame.mode, frame.cells[Screen::Index(row + 1, column + 1)]);
      if (far.charset() == Charset::kCp437) wanted.glyph = cp437::PrintableStandIn(wanted.glyph);
      const FarCell& got = far.At(top + row, left + column);
      const bool same = wanted.Blank() ? got.glyph == ' ' && got.background == wanted.look.background
                                       : got.glyph == wanted.glyph && got.foreground == wanted.look.foreground &&
                                             got.background == wanted.look.background && got.blink == wanted.look.blink;
      if (!same) {
        return "row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1) + ": wanted glyph " +
               std::to_string(wanted.glyph) + " colours " + std::to_string(wanted.look.foreground) + "/" +
               std::to_string(wanted.look.background) + (wanted.look.blink ? " blinking" : "") + ", got glyph " +
               std::to_string(got.glyph) + " colours " + std::to_string(got.foreground) + "/" +
               std::to_string(got.background) + (got.blink ? " blinking" : "");
      }
    }
  }
  return {};
}

AnsiInterpreter::AnsiInterpreter(int rows, int columns, Charset charset, const SgrPalette& palette)
    : rows_(rows),
      columns_(columns),
      charset_(charset),
      brightIsBold_(palette.brightIsBold),
      cells_(static_cast<std::size_t>(rows * columns)) {
  for (int k = 15; k >= 0; --k) {
    foregrounds_[palette.foreground[k]] = brightIsBold_ ? (k & 7) : k;
    backgrounds_[palette.background[k]] = k;
  }
}

void AnsiInterpreter::Scramble() {
  for (FarCell& cell : cells_) cell = FarCell{'%', 3, 5, true};
}

void AnsiInterpreter::Put(std::uint8_t glyph) {
  FarCell& cell = cells_[row_ * columns_ + column_];
  cell.glyph = glyph;
  cell.foreground = foreground_ < 0 ? -1 : foreground_ + (brightIsBold_ && bold_ ? 8 : 0);
  cell.background = background_;
  cell.blink = blink_;
  column_ = std::min(column_ + 1, columns_ - 1);  // line wrap is off
}

std::string AnsiInterpreter::Sgr(std::string_view parameters) {
  const std::vector<std::string> parts = Split(parameters, ';');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string p = parts[i];
    if (p.empty() || p == "0") {
      foreground_ = background_ = -1;
      bold_ = blink_ = false;
      continue;
    }
    if (p == "1") {
      bold_ = true;
      continue;
    }
    if (p == "5") {
      blink_ = true;
      continue;
    }
    if ((p == "38" || p == "48") && i + 2 < parts.size() && parts[i + 1] == "5") {
      p += ";5;" + parts[i + 2];
      i += 2;
    }
    if (auto f = foregrounds_.find(p); f != foregrounds_.end() && p[0] != '4') {
      foreground_ = f->second;
    } else if (auto b = backgrounds_.find(p); b != backgrounds_.end()) {
      background_ = b->second;
    } else {
      return "unknown SGR parameter " + p;
    }
  }
  return {};
}

std::string AnsiInterpreter::Sequence(std::string_view parameters, char final) {
  if (final == 'm') return Sgr(parameters);
  if (parameters.starts_with('?')) {
    if (final != 'h' && final != 'l') return "only private modes set or reset are expected";
    return {};  // line wrap and the cursor's visibility: off throughout
  }
  const std::vector<std::string> parts = Split(parameters, ';');
  const int n = Number(parts[0], 1);
  switch (final) {
    case 'H':
      row_ = std::clamp(n - 1, 0, rows_ - 1);
      column_ = std::clamp((parts.size() > 1 ? Number(parts[1], 1) : 1) - 1, 0, columns_ - 1);
      return {};
    case 'A': row_ = std::max(0, row_ - n); return {};
    case 'B': row_ = std::min(rows_ - 1, row_ + n); return {};
    case 'C': column_ = std::min(columns_ - 1, column_ + n); return {};
    case 'D': column_ = std::max(0, column_ - n); return {};
    case 'K':
      if (parameters != "2") return "only EL 2 is expected";
      for (int column = 0; column < columns_; ++column)
        cells_[row_ * columns_ + column] = FarCell{' ', -2, background_, false};
      return {};
    case 'n':
      if (parameters != "6") return "only DSR 6 is expected";
      reports_.push_back({row_ + 1, column_ + 1});
      return {};
    case 's': saved_ = {row_, column_}; return {};
    case 'u':
      row_ = saved_.first;
      column_ = saved_.second;
      return {};
    case 't':
      if (parts.size() != 3 || parts[0] != "8") return "only a resize (CSI 8;rows;columns t) is expected";
      resizes_.push_back({Number(parts[1], 0), Number(parts[2], 0)});
      return {};
    case 'J':
      if (parameters != "2") return "only ED 2 is expected";
      for (FarCell& cell : cells_) cell = FarCell{' ', -2, background_, false};
      return {};
    default: return std::string("unknown sequence final ") + final;
  }
}

std::string AnsiInterpreter::Feed(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b == 0x1b) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return "ESC without [";
      std::size_t end = i + 2;
      while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';' ||
                                    bytes[end] == ':' || bytes[end] == '?')) {
        ++end;
      }
      if (end >= bytes.size()) return "cut-off sequence";
      if (std::string error = Sequence(bytes.substr(i + 2, end - i - 2), bytes[end]); !error.empty()) return error;
      i = end;
    } else if (b == '\r') {
      column_ = 0;
    } else if (b == '\n') {
      if (row_ + 1 >= rows_) return "a line feed on the last row scrolls";
      ++row_;
    } else if (b < 0x20 || b == 0x7F) {
      // A bell, a backspace, a tab, a shift, or nothing at all, by terminal.
      return "control byte " + std::to_string(b) + " where a glyph was meant";
    } else if (charset_ == Charset::kCp437) {
      Put(b);
    } else {
      pending_ += static_cast<char>(b);
      if (auto decoded = cp437::DecodeUtf8(pending_)) {
        const auto byte = cp437::FromUnicode(decoded->codePoint);
        if (!byte) return "a character outside code page 437";
        Put(*byte);
        pending_.clear();
      } else if (pending_.size() >= 4) {
        return "bad UTF-8";
      }
    }
  }
  return {};
}

}  // namespace talav::ansi::testing
