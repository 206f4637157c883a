// The grid centred in larger terminals, and the notice in smaller ones.
#include "frontends/terminal/grid_layout.hpp"

#include <gtest/gtest.h>

namespace talav::terminal {
namespace {

TEST(GridLayout, TheGridIsCentredWhereItFits) {
  struct Case {
    int rows, columns, gridRows;
    bool fits;
    int top, left;
  };
  const Case cases[] = {
      {30, 80, 30, true, 0, 0},   {25, 80, 25, true, 0, 0},  {30, 80, 25, true, 2, 0},  {40, 100, 30, true, 5, 10},
      {41, 101, 30, true, 5, 10}, {29, 80, 30, false, 0, 0}, {30, 79, 30, false, 0, 0}, {24, 200, 25, false, 0, 0},
  };
  for (const Case& c : cases) {
    const GridPlace place = PlaceGrid(c.rows, c.columns, c.gridRows);
    EXPECT_EQ(place.fits, c.fits) << c.columns << "x" << c.rows;
    if (c.fits) {
      EXPECT_EQ(place.top, c.top) << c.columns << "x" << c.rows;
      EXPECT_EQ(place.left, c.left) << c.columns << "x" << c.rows;
    }
  }
}

TEST(GridLayout, TheNoticeNamesTheSizeTheGridNeeds) {
  const auto notice = TooSmallNotice(20, 60, 30);
  ASSERT_EQ(notice.size(), 2u);
  EXPECT_EQ(notice[0].text, L"Terminal too small");
  EXPECT_EQ(notice[1].text, L"needs 80\u00D730");
  EXPECT_EQ(notice[0].row, 9);
  EXPECT_EQ(notice[0].column, (60 - 18) / 2);
  EXPECT_EQ(notice[1].column, (60 - 11) / 2);
  EXPECT_EQ(TooSmallNotice(24, 80, 25)[1].text, L"needs 80\u00D725");
  const auto oneRow = TooSmallNotice(1, 10, 25);
  ASSERT_EQ(oneRow.size(), 1u);
  EXPECT_EQ(oneRow[0].text, L"80\u00D725");
}

}  // namespace
}  // namespace talav::terminal
