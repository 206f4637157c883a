// The cells of a screen marked as changed: a bit a cell, and the span of
// machine words that hold any mark. A print marks a cell or two, and the
// console asks, clears and visits the marks after every print; with the
// span kept, each of those costs the few words marked, not the whole
// screen's 38.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace talav {

template <std::size_t kCells>
class CellMarks {
 public:
  static constexpr std::size_t size() { return kCells; }

  void set(std::size_t index) {
    const std::size_t word = index / kBits;
    words_[word] |= Word{1} << (index % kBits);
    first_ = std::min(first_, word);
    last_ = std::max(last_, word + 1);
  }
  // Marks every cell.
  void set() {
    words_.fill(~Word{0});
    if constexpr (kCells % kBits != 0) words_.back() = (Word{1} << (kCells % kBits)) - 1;
    first_ = 0;
    last_ = kWords;
  }
  void reset() {
    std::fill(words_.begin() + static_cast<std::ptrdiff_t>(std::min(first_, last_)),
              words_.begin() + static_cast<std::ptrdiff_t>(last_), Word{0});
    first_ = kWords;
    last_ = 0;
  }
  bool test(std::size_t index) const { return (words_[index / kBits] >> (index % kBits)) & 1; }
  // Every word in the span holds a mark at its ends, so the span alone says.
  bool any() const { return first_ < last_; }
  bool none() const { return !any(); }
  bool all() const { return count() == kCells; }
  std::size_t count() const {
    std::size_t marks = 0;
    for (std::size_t word = first_; word < last_; ++word)
      marks += static_cast<std::size_t>(std::popcount(words_[word]));
    return marks;
  }
  CellMarks& operator|=(const CellMarks& other) {
    for (std::size_t word = other.first_; word < other.last_; ++word) words_[word] |= other.words_[word];
    if (other.any()) {
      first_ = std::min(first_, other.first_);
      last_ = std::max(last_, other.last_);
    }
    return *this;
  }
  bool operator==(const CellMarks& other) const { return words_ == other.words_; }

  // Calls `visit` with the index of every marked cell below `limit`, in
  // order, reading only the words of the span.
  template <typename Visit>
  void ForEach(std::size_t limit, Visit&& visit) const {
    const std::size_t end = std::min(last_, (limit + kBits - 1) / kBits);
    for (std::size_t word = first_; word < end; ++word) {
      for (Word bits = words_[word]; bits != 0; bits &= bits - 1) {
        const std::size_t index = word * kBits + static_cast<std::size_t>(std::countr_zero(bits));
        if (index >= limit) return;
        visit(static_cast<int>(index));
      }
    }
  }

 private:
  using Word = std::uint64_t;
  static constexpr std::size_t kBits = 64;
  static constexpr std::size_t kWords = (kCells + kBits - 1) / kBits;

  std::array<Word, kWords> words_{};
  // The words from first_ up to (not including) last_ may hold marks; the
  // rest hold none. Empty when first_ >= last_.
  std::size_t first_ = kWords;
  std::size_t last_ = 0;
};

}  // namespace talav
