// The changed cells' marks: whatever order they are set, merged and
// cleared in, they answer as a plain set of cells would, and a clear
// leaves nothing behind outside the span they kept.
#include "console/cell_marks.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace talav {
namespace {

using Marks = CellMarks<200>;  // not a whole number of words, as the screen's 2,400 are not

std::vector<int> Visited(const Marks& marks, std::size_t limit = Marks::size()) {
  std::vector<int> seen;
  marks.ForEach(limit, [&](int index) { seen.push_back(index); });
  return seen;
}

void ExpectSame(const Marks& marks, const std::set<int>& cells) {
  EXPECT_EQ(Visited(marks), std::vector<int>(cells.begin(), cells.end()));
  EXPECT_EQ(marks.count(), cells.size());
  EXPECT_EQ(marks.any(), !cells.empty());
  EXPECT_EQ(marks.none(), cells.empty());
  for (int index = 0; index < 200; ++index) EXPECT_EQ(marks.test(index), cells.count(index) == 1) << index;
}

TEST(CellMarks, AnswerAsASetOfCellsThroughMarksMergesAndClears) {
  const std::vector<std::vector<int>> rounds = {{}, {5}, {199}, {0, 63, 64, 127}, {130, 7, 199, 64}, {100, 100}};
  Marks marks;
  std::set<int> cells;
  for (const auto& round : rounds) {
    Marks other;
    for (int index : round) other.set(index);
    marks |= other;
    cells.insert(round.begin(), round.end());
    ExpectSame(marks, cells);
    if (round.size() > 2) {
      marks.reset();
      cells.clear();
      ExpectSame(marks, cells);
      for (int index : round) marks.set(index);
      cells.insert(round.begin(), round.end());
      ExpectSame(marks, cells);
    }
  }
}

TEST(CellMarks, AllMarkedIsEveryCellAndNoMoreAndAVisitStopsAtItsLimit) {
  Marks marks;
  marks.set();
  EXPECT_TRUE(marks.all());
  EXPECT_EQ(marks.count(), 200u);
  EXPECT_EQ(Visited(marks, 70).size(), 70u);
  EXPECT_EQ(Visited(marks, 70).back(), 69);
  marks.reset();
  EXPECT_TRUE(marks.none());
  marks.set(150);
  EXPECT_TRUE(Visited(marks, 150).empty());
  EXPECT_EQ(marks, [] {
    Marks same;
    same.set(150);
    return same;
  }());
}

}  // namespace
}  // namespace talav
