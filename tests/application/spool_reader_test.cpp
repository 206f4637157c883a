// The spool reader's judgement of names and contents: both forms of name,
// with and without the host, read back to what was written; and every way
// a file can fall short of an application named, never taken for one.
#include "application/spool_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "application/roles.hpp"
#include "application/spool.hpp"

namespace talav {
namespace {

constexpr std::time_t kSolstice = 1797970500;  // 2026-12-22 20:15:00 UTC

TEST(SpoolReaderNames, ReadBackWhatTheSpoolWrites) {
  struct Case {
    SpoolEntry entry;
    int number;
    std::string host;
  };
  const Case cases[] = {
      {{kSolstice, "ARTIST", "node3", "bbs1.example.org"}, 1, "bbs1exampleorg"},
      {{kSolstice + 59, "DIST SITE", "4", ""}, 12, ""},  // a name from before the host joined
      {{kSolstice, "PROGRAMMER", "local", "---"}, 2, ""},
  };
  for (const Case& c : cases) {
    const std::string name = SpoolFileName(c.entry, c.number);
    SCOPED_TRACE(name);
    const auto parsed = ParseSpoolName(name);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->savedAt, c.entry.savedAt);
    EXPECT_EQ(parsed->role, NameToken(c.entry.role, "ROLE"));
    EXPECT_EQ(parsed->node, NameToken(c.entry.node, "local"));
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->number, c.number);
  }
  EXPECT_EQ(SpoolFileName({kSolstice, "ARTIST", "node3", "bbs1"}, 1), "20261222T201500Z-ARTIST-node3-bbs1-1.APP");
  EXPECT_EQ(HostToken(std::string(40, 'h')), std::string(32, 'h'));
}

TEST(SpoolReaderNames, ForeignNamesAreNoSpoolNames) {
  for (const char* name :
       {"NOTES.txt", "20261222T201500Z-ARTIST-node3-1.app", "20261222T201500Z-ARTIST-1.APP",
        "20261322T201500Z-ARTIST-node3-1.APP", "20261222T201500Z-ART IST-node3-1.APP",
        "20261222T201500Z-ARTIST-node3-bbs1-x-1.APP", "20261222T201500Z-ARTIST-node3-.APP", "T\x8FL\x8FV.APP"}) {
    EXPECT_FALSE(ParseSpoolName(name)) << name;
  }
}

TEST(SpoolReaderContents, AWholeApplicationIsReadLineForLine) {
  std::array<std::string, 7> lines;
  int menuRow = 0;
  const std::string site = "DIST SITE\r\nJ\x8FNE\r\n\x1B[2J\r\nA\nB\r\n\"a,b\"\r\n" + std::string(24, 'Z') + "\r\n\r\n";
  EXPECT_EQ(ParseApplication(site, lines, menuRow), "");
  EXPECT_EQ(menuRow, 23);
  EXPECT_EQ(lines, (std::array<std::string, 7>{"DIST SITE", "J\x8FNE", "\x1B[2J", "A\nB", "\"a,b\"",
                                               std::string(24, 'Z'), ""}));
  EXPECT_EQ(ParseApplication("PROGRAMMER\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n", lines, menuRow), "");
  EXPECT_EQ(menuRow, 21);
}

TEST(SpoolReaderContents, EveryShortcomingIsNamed) {
  struct Case {
    std::string bytes;
    std::string problem;
  };
  const Case cases[] = {
      {"", "cut short: the file is empty"},
      {"ART", "cut short: line 1 of 7 has no end"},
      {"ARTIST\r\nA\r\nB", "cut short: line 3 of 7 has no end"},
      {"ARTIST\r\nA\r\nB\r\n", "cut short: 3 of 7 lines"},
      {"ARTIST\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r", "cut short: line 7 of 7 has no end"},
      {"NOTES\r\n", "not an application: no role on the first line"},
      {"#!/bin/sh\n", "not an application: no role on the first line"},
      {"artist\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\n", "not an application: no role on the first line"},
      {"ARTIST\r\n" + std::string(25, 'A') + "\r\n", "not an application: answer 1 is longer than 24 characters"},
      {"ARTIST\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\n", "not an application: more than seven lines"},
      {"ARTIST\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\n\x1A", "not an application: more than seven lines"},
  };
  for (const Case& c : cases) {
    std::array<std::string, 7> lines;
    int menuRow = 0;
    EXPECT_EQ(ParseApplication(c.bytes, lines, menuRow), c.problem) << c.bytes;
  }
}

TEST(SpoolReaderQuestions, AreTheFormsOwnAndMaskTheSitesPassword) {
  EXPECT_EQ(QuestionsOf(22)[0], "USER ALAIS");
  EXPECT_EQ(QuestionsOf(22)[4], "HOW MANY PICS HAVE YOU MADE??");
  EXPECT_EQ(QuestionsOf(23)[5], "NEW USER PASSWORD (IF USED)");
  for (int row = 21; row <= 23; ++row) {
    for (int field = 1; field <= 6; ++field) {
      EXPECT_EQ(IsMaskedAnswer(row, field), row == 23 && field == 6) << row << " " << field;
    }
  }
  EXPECT_EQ(MaskedAnswer(23, 6, "SECRET"), "******");
}

}  // namespace
}  // namespace talav
