// Where the form lies on the 80x30 screen: field n on row 10 + n, its label
// in columns 10-38, its box "[" + 24 squares + "]" in columns 39-64 and its
// answer printed from column 40.
#pragma once

#include <string>

#include "application/roles.hpp"

namespace talav::layout {

inline constexpr int kFieldCount = kQuestionCount;  // a field for each question
inline constexpr int kMaxAnswer = kLongestAnswer;
inline constexpr int kLabelColumn = 10;
inline constexpr int kBoxColumn = 39;
inline constexpr int kAnswerColumn = 40;
inline constexpr int kLastSquareColumn = 63;
inline constexpr int kBoxEndColumn = 64;

inline constexpr int RowOf(int field) { return 10 + field; }

inline constexpr char kSquare = '\xFE';
inline const std::string kBox = "[" + std::string(kMaxAnswer, kSquare) + "]";

namespace colour {
inline constexpr int kBlack = 0;
inline constexpr int kRed = 4;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightRed = 12;
inline constexpr int kBrightWhite = 15;
}  // namespace colour

}  // namespace talav::layout
