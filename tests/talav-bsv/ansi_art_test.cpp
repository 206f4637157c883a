// The ANSI art reader, case by case: each piece of art and the cells,
// warnings or error it must give.
#include "ansi-art/ansi_art.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using talav::ansi_art::ParseAnsiArt;
using talav::ansi_art::ParsedArt;

struct ExpectedCell {
  int row, column;
  char character;
  std::uint8_t attribute;
};

struct ArtCase {
  const char* name;
  std::string art;
  std::vector<ExpectedCell> cells;
  const char* warning = nullptr;  // a part of the one warning expected; none when null
};

void PrintTo(const ArtCase& c, std::ostream* os) { *os << c.name; }

std::string Lines(int count) {
  std::string art;
  for (int i = 1; i <= count; ++i) art += "row " + std::to_string(i) + "\r\n";
  return art;
}

const ArtCase kArtCases[] = {
    {"AnsiColoursBecomePcColours",
     "\x1b[30mK\x1b[31mR\x1b[32mG\x1b[33mY\x1b[34mB\x1b[35mM\x1b[36mC\x1b[37mW",
     {{1, 1, 'K', 0x00},
      {1, 2, 'R', 0x04},
      {1, 3, 'G', 0x02},
      {1, 4, 'Y', 0x06},
      {1, 5, 'B', 0x01},
      {1, 6, 'M', 0x05},
      {1, 7, 'C', 0x03},
      {1, 8, 'W', 0x07}}},
    {"BackgroundsBecomePcColours",
     "\x1b[41ma\x1b[43mb\x1b[44mc\x1b[46md",
     {{1, 1, 'a', 0x47}, {1, 2, 'b', 0x67}, {1, 3, 'c', 0x17}, {1, 4, 'd', 0x37}}},
    {"BrownTurnsYellowWhenBright",
     "\x1b[33mb\x1b[1my\x1b[22mb",
     {{1, 1, 'b', 0x06}, {1, 2, 'y', 0x0E}, {1, 3, 'b', 0x06}}},
    {"BoldSetsTheIntensityBitWhateverComesFirst", "\x1b[1;34ma\x1b[31;1mb", {{1, 1, 'a', 0x09}, {1, 2, 'b', 0x0C}}},
    {"BlinkSetsBitSevenAndTwentyFiveClearsIt", "\x1b[5;32;44ma\x1b[25mb", {{1, 1, 'a', 0x92}, {1, 2, 'b', 0x12}}},
    {"ReverseSwapsTheColoursAndKeepsBrightOnTheForeground",
     "\x1b[1;33;44;7mr\x1b[27mn",
     {{1, 1, 'r', 0x69}, {1, 2, 'n', 0x1E}}},
    {"DefaultsAndReset",
     "\x1b[1;5;31;42ma\x1b[39mb\x1b[49mc\x1b[0md\x1b[1;32me\x1b[mf",
     {{1, 1, 'a', 0xAC},
      {1, 2, 'b', 0xAF},
      {1, 3, 'c', 0x8F},
      {1, 4, 'd', 0x07},
      {1, 5, 'e', 0x0A},
      {1, 6, 'f', 0x07}}},
    {"UndrawnCellsAreGreySpaces", "x", {{1, 2, ' ', 0x07}, {25, 80, ' ', 0x07}}},
    {"CursorMovesByTheirCounts",
     "\x1b[5;10HX\x1b[2AU\x1b[3BD\x1b[4CR\x1b[2DL",
     {{5, 10, 'X', 7}, {3, 11, 'U', 7}, {6, 12, 'D', 7}, {6, 17, 'R', 7}, {6, 16, 'L', 7}}},
    {"MovesWithoutOrWithZeroCountMoveByOne", "\x1b[3;3H\x1b[Ca\x1b[0Bb", {{3, 4, 'a', 7}, {4, 5, 'b', 7}}},
    {"MovesStopAtTheScreenEdges", "\x1b[10A\x1b[10DA\x1b[99CZ\x1b[1;200HE", {{1, 1, 'A', 7}, {1, 80, 'E', 7}}},
    {"PositionDefaultsAndTheFForm",
     "\x1b[3;7Ha\x1b[Hb\x1b[;5Hc\x1b[9fd\x1b[4;6fe",
     {{3, 7, 'a', 7}, {1, 1, 'b', 7}, {1, 5, 'c', 7}, {9, 1, 'd', 7}, {4, 6, 'e', 7}}},
    {"RestoreReturnsToTheSavedPosition",
     "\x1b[4;4H\x1b[sab\x1b[10;10Hc\x1b[ud",
     {{4, 4, 'd', 7}, {4, 5, 'b', 7}, {10, 10, 'c', 7}}},
    {"RestoreWithoutSaveGoesHome", "\x1b[9;9H\x1b[uh", {{1, 1, 'h', 7}}},
    {"ClearScreenFillsWithTheCurrentColoursAndGoesHome",
     "xyz\x1b[9;9Hw\x1b[44m\x1b[2Jq",
     {{1, 1, 'q', 0x17}, {1, 2, ' ', 0x17}, {9, 9, ' ', 0x17}, {25, 80, ' ', 0x17}}},
    {"EraseToEndOfRowFromTheCursorInTheCurrentColours",
     "abcdef\r\x1b[2C\x1b[41m\x1b[K\nn",
     {{1, 1, 'a', 0x07},
      {1, 2, 'b', 0x07},
      {1, 3, ' ', 0x47},
      {1, 80, ' ', 0x47},
      {2, 1, 'n', 0x47},
      {2, 2, ' ', 0x07}}},
    {"WrapsAfterColumnEighty", std::string(80, 'x') + "yz", {{1, 80, 'x', 7}, {2, 1, 'y', 7}, {2, 2, 'z', 7}}},
    {"AFullRowAndCrLfLeaveNoEmptyRow",
     std::string(80, 'x') + "\r\nz",
     {{1, 80, 'x', 7}, {2, 1, 'z', 7}, {3, 1, ' ', 7}}},
    {"AMoveAfterColumnEightyCancelsTheWrap", std::string(80, 'x') + "\x1b[1Dy", {{1, 79, 'y', 7}, {2, 1, ' ', 7}}},
    {"CrGoesToColumnOneAndLfToTheNextRowsStart",
     "abc\rX\ndef\n\nZ",
     {{1, 1, 'X', 7}, {1, 2, 'b', 7}, {2, 1, 'd', 7}, {4, 1, 'Z', 7}}},
    {"OtherControlBytesAreGlyphs", "\x01\x09\x18\x7f", {{1, 1, 1, 7}, {1, 2, 9, 7}, {1, 3, 0x18, 7}, {1, 4, 0x7F, 7}}},
    {"CodePage437BytesAreKept",
     "\x8f\xdb\xb2\xfe",
     {{1, 1, '\x8f', 7}, {1, 2, '\xdb', 7}, {1, 3, '\xb2', 7}, {1, 4, '\xfe', 7}}},
    {"SubEndsTheArtAndTheSauceRecordIsIgnored", "ab\x1a\x1b[31mSAUCE00 title \x1b[", {{1, 2, 'b', 7}, {1, 3, ' ', 7}}},
    {"TwentyFiveRowsEndingInCrLfAreWhole", Lines(25), {{25, 1, 'r', 7}, {25, 6, '5', 7}}},
    {"RowsPastTwentyFiveAreDroppedWithAWarning",
     Lines(25) + "lost\r\nlost too",
     {{25, 1, 'r', 7}, {1, 1, 'r', 7}, {1, 5, '1', 7}},
     "12 characters on rows 26 to 27 dropped"},
    {"AMoveBelowTheScreenDropsWhatFollows",
     "\x1b[24;1Ha\x1b[5Bbc\x1b[30Hd",
     {{24, 1, 'a', 7}, {25, 2, ' ', 7}},
     "3 characters on rows 26 to 30 dropped"},
    {"TheLastCellCanBeDrawn", "\x1b[25;80H\x1b[1;31m#", {{25, 80, '#', 0x0C}}},
    {"PrivateSequencesAreSkipped", "\x1b[?7hab", {{1, 1, 'a', 7}, {1, 2, 'b', 7}}, "ESC[?7h"},
    {"UnknownFinalsAreSkipped",
     "a\x1b[2Xb\x1b[2Xc",
     {{1, 1, 'a', 7}, {1, 2, 'b', 7}, {1, 3, 'c', 7}},
     "ESC[2X (first at byte 1), 2 times"},
    {"OtherEraseFormsAreSkipped", "ab\x1b[1Kc", {{1, 1, 'a', 7}, {1, 3, 'c', 7}}, "ESC[1K"},
    {"EscapesOfOtherFamiliesAreSkippedWhole", "\x1b(Bab", {{1, 1, 'a', 7}, {1, 2, 'b', 7}}, "ESC(B"},
    {"UnknownColourNumbersAreIgnoredAndTheRestApplies", "\x1b[4;31mu", {{1, 1, 'u', 0x04}}, "ESC[4;31m (number 4)"},
    {"ExtendedColoursAreSkippedWithTheirArguments", "\x1b[32m\x1b[38;5;1;1mx", {{1, 1, 'x', 0x02}}, "number 38"},
    {"Utf8ArtIsNamedInAWarning",
     "\xe2\x96\x88\xe2\x96\x93\xe2\x95\x90",
     {{1, 1, '\xe2', 7}, {1, 2, '\x96', 7}},
     "looks like UTF-8"},
};

class ArtCases : public ::testing::TestWithParam<ArtCase> {};

TEST_P(ArtCases, GiveTheirCellsAndWarnings) {
  const ArtCase& c = GetParam();
  const auto result = ParseAnsiArt(c.art);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  const ParsedArt& art = result.value();
  ASSERT_EQ(art.image.data.size(), 4000u);
  EXPECT_EQ(art.image.segment, 0xB800);
  EXPECT_EQ(art.image.offset, 0);
  for (const ExpectedCell& cell : c.cells) {
    const std::size_t at = static_cast<std::size_t>(((cell.row - 1) * 80 + cell.column - 1) * 2);
    EXPECT_EQ(art.image.data[at], static_cast<std::uint8_t>(cell.character))
        << "character at row " << cell.row << ", column " << cell.column;
    EXPECT_EQ(art.image.data[at + 1], cell.attribute) << "attribute at row " << cell.row << ", column " << cell.column;
  }
  if (c.warning == nullptr) {
    EXPECT_TRUE(art.warnings.empty()) << art.warnings.front();
  } else {
    ASSERT_EQ(art.warnings.size(), 1u);
    EXPECT_NE(art.warnings[0].find(c.warning), std::string::npos) << art.warnings[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Ansi, ArtCases, ::testing::ValuesIn(kArtCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct DamagedCase {
  const char* name;
  std::string art;
  const char* message;  // a part of the error
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

const DamagedCase kDamagedCases[] = {
    {"EscAtTheEnd", "ab\x1b", "byte 2 (row 1, column 3): escape sequence cut off"},
    {"SequenceCutOffByTheEnd", "ab\x1b[1;3", "escape sequence ESC[1;3 cut off by the end"},
    {"SequenceCutOffBySub", "\x1b[1;3\x1aSAUCE00", "ESC[1;3 cut off"},
    {"OtherFamilyCutOff", "\x1b(", "ESC( cut off"},
    {"ControlByteInsideASequence", "\x1b[12\r\n3m", "broken escape sequence ESC[12\\x0D"},
    {"ParameterAfterIntermediate", "\x1b[1 2m", "broken escape sequence ESC[1 2"},
    {"AbsurdNumber", "ok\x1b[99999C", "absurd number 99999"},
    {"AbsurdNumberWithLeadingZeros", "\x1b[000000000000000000000012345A", "absurd number"},
    {"TooManyNumbers", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1m", "more than 16 numbers"},
    {"SequenceThatRunsOn", "\x1b[" + std::string(70, ';') + "m", "runs on for more than 64 bytes"},
};

class DamagedCases : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedCases, AreRefusedWithAMessage) {
  const DamagedCase& c = GetParam();
  const auto result = ParseAnsiArt(c.art);
  ASSERT_FALSE(result.has_value());
  const std::string& message = result.error().message;
  EXPECT_NE(message.find(c.message), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Ansi, DamagedCases, ::testing::ValuesIn(kDamagedCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
