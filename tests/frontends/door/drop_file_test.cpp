// Drop files as the boards write them: every comm type and handle that a
// BBS package writes for a stdio or a socket door, DOOR.SYS in its long
// and short forms, and damaged files that must be refused with a message.
#include "frontends/door/drop_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace talav::door {
namespace {

std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

std::string Door32(const std::string& commType, const std::string& handle, const std::string& emulation = "1",
                   const std::string& minutes = "45", const std::string& node = "3") {
  return Lines(
      {commType, handle, "38400", "Mystic 1.12 A48", "17", "Jane Doe", "JANE", "20", minutes, emulation, node});
}

std::string DoorSys(int lineCount, const std::string& graphics = "GR") {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM0:";
  lines[3] = "7";
  lines[9] = "JOHN SMITH";
  lines[17] = "1800";
  lines[18] = "30";
  lines[19] = graphics;
  lines[35] = "JOHNNY";
  lines.resize(static_cast<std::size_t>(lineCount));
  return Lines(lines);
}

struct ConnectionCase {
  const char* board;  // who writes it so
  std::string commType;
  std::string handle;
  ConnectionPlace wanted;
};

void PrintTo(const ConnectionCase& c, std::ostream* out) { *out << c.board; }

class Door32Connection : public testing::TestWithParam<ConnectionCase> {};

TEST_P(Door32Connection, NamesTheCallersLine) {
  const auto& c = GetParam();
  const auto parsed = ParseDropFile(Door32(c.commType, c.handle));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(parsed.value().connection, c.wanted);
}

const ConnectionPlace kStdio{true, -1};

INSTANTIATE_TEST_SUITE_P(Boards, Door32Connection,
                         testing::Values(ConnectionCase{"local, no handle", "0", "", kStdio},
                                         ConnectionCase{"local with a stale handle", "0", "7", kStdio},
                                         ConnectionCase{"telnet stdio door, handle -1", "2", "-1", kStdio},
                                         ConnectionCase{"telnet stdio door, handle 0", "2", "0", kStdio},
                                         ConnectionCase{"telnet stdio door, handle 1", "2", "1", kStdio},
                                         ConnectionCase{"telnet, no handle", "2", "", kStdio},
                                         ConnectionCase{"telnet socket handle", "2", "5", ConnectionPlace{false, 5}},
                                         ConnectionCase{"serial, its handle", "1", "9", ConnectionPlace{false, 9}},
                                         ConnectionCase{"serial, handle -1", "1", "-1", kStdio}));

TEST(DropFile, Door32GivesNodeAliasNameBoardTimeAndEmulation) {
  const auto parsed = ParseDropFile(Door32("2", "-1", "1", "45", "3"));
  ASSERT_TRUE(parsed.has_value());
  const DropFile& file = parsed.value();
  EXPECT_EQ(file.format, DropFileFormat::kDoor32);
  EXPECT_EQ(file.node, 3);
  EXPECT_EQ(file.alias, "JANE");
  EXPECT_EQ(file.realName, "Jane Doe");
  EXPECT_EQ(file.board, "");  // the software's name, not the board's
  EXPECT_EQ(file.timeLeft, std::chrono::seconds(45 * 60));
  EXPECT_TRUE(file.ansi);
  // LF line ends, spaces around values and blank lines at the end are read the same.
  const auto loose =
      ParseDropFile(Lines({"2", " -1 ", "38400", "BBS", "1", "A B", " JANE ", "20", "45", "1", "3", "", ""}, "\n"));
  ASSERT_TRUE(loose.has_value());
  EXPECT_EQ(loose.value().alias, "JANE");
  EXPECT_EQ(loose.value().node, 3);
}

TEST(DropFile, EmulationZeroAndNgAreNotAnsi) {
  EXPECT_FALSE(ParseDropFile(Door32("2", "-1", "0")).value().ansi);
  EXPECT_TRUE(ParseDropFile(Door32("2", "-1", "2")).value().ansi);  // Avatar terminals take ANSI
  EXPECT_FALSE(ParseDropFile(DoorSys(52, "NG")).value().ansi);
  EXPECT_FALSE(ParseDropFile(DoorSys(52, "7E")).value().ansi);
  EXPECT_TRUE(ParseDropFile(DoorSys(52, "gr")).value().ansi);
}

TEST(DropFile, NoMinutesLeftMeansNoLimit) {
  EXPECT_FALSE(ParseDropFile(Door32("2", "-1", "1", "0")).value().timeLeft.has_value());
}

// Each board's drop files as its own writer lays them out (samples in
// drop-files/, one for each): the board's own name only where the file
// has one, and the caller's alias and real name where each board puts them.
struct SampleCase {
  const char* file;
  DropFileFormat format;
  ConnectionPlace connection;
  int node;
  std::string alias;  // CP437, as the board wrote it
  std::string realName;
  std::string board;
  long secondsLeft;
};

void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.file; }

class BoardSample : public testing::TestWithParam<SampleCase> {};

TEST_P(BoardSample, IsReadAsTheBoardMeantIt) {
  const auto& c = GetParam();
  const auto read = ReadDropFile(std::filesystem::path(TALAV_DROP_FILE_SAMPLES) / c.file);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  const DropFile& file = read.value();
  EXPECT_EQ(file.format, c.format);
  EXPECT_EQ(file.connection, c.connection);
  EXPECT_EQ(file.node, c.node);
  EXPECT_EQ(file.alias, c.alias);
  EXPECT_EQ(file.realName, c.realName);
  EXPECT_EQ(file.board, c.board);
  EXPECT_EQ(file.timeLeft, std::chrono::seconds(c.secondsLeft));
  EXPECT_TRUE(file.ansi);
}

constexpr auto kDoor32 = DropFileFormat::kDoor32;
constexpr auto kDoorSys = DropFileFormat::kDoorSys;

INSTANTIATE_TEST_SUITE_P(
    Boards, BoardSample,
    testing::Values(SampleCase{"synchronet-door32.sys", kDoor32, {true, -1}, 2, "Zed Caller", "Jane Doe", "", 58 * 60},
                    SampleCase{"synchronet-door.sys", kDoorSys, {true, -1}, 2, "Zed Caller", "", "", 3480},
                    SampleCase{"synchronet-gap-door.sys", kDoorSys, {true, -1}, 2, "Zed Caller", "", "", 3480},
                    SampleCase{"enigma-door32.sys",
                               kDoor32,
                               {true, -1},
                               4,
                               "\x8fSA",
                               "Jane Doe",
                               "Another Fine ENiGMA\xab System",
                               546 * 60},
                    SampleCase{"enigma-door.sys", kDoorSys, {true, -1}, 4, "\x8fSA", "Jane Doe", "", 15360},
                    SampleCase{"mystic-door32.sys", kDoor32, {true, -1}, 1, "g00r00", "Jane Doe", "", 58 * 60},
                    SampleCase{"mystic-door.sys", kDoorSys, {true, -1}, 1, "g00r00", "Jane Doe", "", 3480}));

// Line 4 of door32.sys: a board's name is kept, a software's name and
// version is not.
TEST(DropFile, TheSoftwaresNameIsNoBoardsName) {
  const auto boardOf = [](const std::string& line4) {
    return ParseDropFile(Lines({"2", "-1", "38400", line4, "1", "A B", "JANE", "20", "45", "1", "3"})).value().board;
  };
  for (const char* software : {"Synchronet BBS for Linux  Version 3.22a", "Mystic 1.12 A48", "MYSTIC BBS",
                               "EleBBS v5.0", "Maximus 3.03", "WWIV 5.7.2"}) {
    EXPECT_EQ(boardOf(software), "") << software;
  }
  for (const char* board : {"TEST BOARD", "The Sanctuary", "Area 51", "Another Fine ENiGMA\xab System"}) {
    EXPECT_EQ(boardOf(board), board) << board;
  }
}

// DOOR.SYS's two names, as each kind of board fills them in.
TEST(DropFile, DoorSysNamesAsEachBoardWritesThem) {
  struct Case {
    const char* line10;
    const char* line36;
    const char* alias;
    const char* realName;
  };
  for (const Case& c : {Case{"JOHN SMITH", "JOHNNY", "JOHNNY", "JOHN SMITH"},  // a name and an alias
                        Case{"Zed Caller", "Zed Call", "Zed Caller", ""},      // an alias and its cut chat handle
                        Case{"zed caller", "ZED", "zed caller", ""},           // a handle cut shorter still
                        Case{"ZED", "ZED", "ZED", ""},                         // one name, twice
                        Case{"Jane Doe", "", "Jane Doe", ""},                  // one name only
                        Case{"Jane Doe", "Janet Doe Smith", "Janet Doe Smith", "Jane Doe"}}) {
    std::vector<std::string> lines(52, "0");
    lines[0] = "COM1:";
    lines[9] = c.line10;
    lines[17] = "60";
    lines[19] = "GR";
    lines[35] = c.line36;
    const DropFile file = ParseDropFile(Lines(lines)).value();
    EXPECT_EQ(file.alias, c.alias) << c.line10 << " / " << c.line36;
    EXPECT_EQ(file.realName, c.realName) << c.line10 << " / " << c.line36;
  }
}

TEST(DropFile, DoorSysIsToldByItsContentInBothForms) {
  for (int lineCount : {52, 31}) {
    const auto parsed = ParseDropFile(DoorSys(lineCount));
    ASSERT_TRUE(parsed.has_value()) << lineCount << ": " << parsed.error().message;
    const DropFile& file = parsed.value();
    EXPECT_EQ(file.format, DropFileFormat::kDoorSys);
    EXPECT_EQ(file.connection, kStdio);
    EXPECT_EQ(file.node, 7);
    EXPECT_EQ(file.timeLeft, std::chrono::seconds(1800));  // the seconds, not the minutes
    EXPECT_EQ(file.alias, lineCount >= 36 ? "JOHNNY" : "JOHN SMITH");
    EXPECT_EQ(file.realName, lineCount >= 36 ? "JOHN SMITH" : "");
    EXPECT_EQ(file.board, "");
  }
}

struct DamagedCase {
  const char* what;
  std::string text;
};

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.what; }

class DamagedDropFile : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedDropFile, IsRefusedWithAMessage) {
  const auto parsed = ParseDropFile(GetParam().text);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_FALSE(parsed.error().message.empty());
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedDropFile,
    testing::Values(DamagedCase{"empty", ""}, DamagedCase{"only blank lines", "\r\n\r\n\n"},
                    DamagedCase{"door32 cut short", Lines({"2", "-1", "38400", "BBS", "1", "A", "B", "20"})},
                    DamagedCase{"comm type 3", Door32("3", "-1")},
                    DamagedCase{"comm type a word", Replaced(Door32("2", "-1"), "2\r\n", "TELNET\r\n")},
                    DamagedCase{"handle not a number", Door32("2", "5x")},
                    DamagedCase{"node not a number", Door32("2", "-1", "1", "45", "three")},
                    DamagedCase{"node negative", Door32("2", "-1", "1", "45", "-1")},
                    DamagedCase{"minutes not a number", Door32("2", "-1", "1", "lots")},
                    DamagedCase{"emulation missing", Replaced(Door32("2", "-1"), "45\r\n1\r\n", "45\r\n\r\n")},
                    DamagedCase{"a huge number", Door32("2", "99999999999999999999")},
                    DamagedCase{"DOOR.SYS cut short", DoorSys(19)},
                    DamagedCase{"DOOR.SYS with no graphics word", Replaced(DoorSys(52), "GR", "YES")},
                    DamagedCase{"DOOR.SYS node a word", Replaced(DoorSys(52), "\r\n7\r\n", "\r\nSEVEN\r\n")},
                    DamagedCase{"neither format", Lines({"HELLO", "WORLD"})},
                    DamagedCase{"binary noise", std::string("\x00\xff\x1b[2J\x07", 7)},
                    DamagedCase{"too large", std::string(kLargestDropFile + 1, '1')}));

TEST(DropFile, AliasIsSanitisedForTheLog) {
  EXPECT_EQ(Sanitised("JANE"), "JANE");
  EXPECT_EQ(Sanitised("J\x1b[2JANE%s\n"), "J?[2JANE%s?");
  EXPECT_EQ(Sanitised("\x8f"
                      "SA"),
            "\u00c5SA");  // CP437 Å as its glyph
  EXPECT_EQ(Sanitised(std::string(100, 'A')).size(), 40u);
}

// Whatever is found at the drop file's name, the door never waits on it:
// a FIFO (which would block an open until a writer came), a device or a
// directory is refused at once with a message; a symlink to a drop file is
// read as the file.
TEST(DropFile, OnlyARegularFileIsRead) {
  char pattern[] = "/tmp/talav-drop-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  std::ofstream(dir / "door32.sys", std::ios::binary) << Door32("2", "-1");
  ASSERT_EQ(mkfifo((dir / "fifo.sys").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "dir.sys");
  std::filesystem::create_symlink(dir / "fifo.sys", dir / "to-fifo.sys");
  std::filesystem::create_symlink(dir / "door32.sys", dir / "to-door32.sys");
  for (const char* name : {"door32.sys", "to-door32.sys"}) {
    const auto read = ReadDropFile(dir / name);
    ASSERT_TRUE(read.has_value()) << name;
    EXPECT_EQ(read.value().alias, "JANE");
  }
  for (const std::filesystem::path& path : {dir / "fifo.sys", dir / "to-fifo.sys", dir / "dir.sys",
                                            std::filesystem::path("/dev/null"), std::filesystem::path("/dev/zero")}) {
    const auto read = ReadDropFile(path);
    ASSERT_FALSE(read.has_value()) << path;
    EXPECT_EQ(read.error().message, "the drop file is not a regular file") << path;
  }
  const auto missing = ReadDropFile(dir / "missing.sys");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "the drop file cannot be read");
  std::filesystem::remove_all(dir);
}

// What a caller chose reaches the log between quotes that end where the
// alias does: a quote or a backslash in it is escaped, a control byte is
// '?', so the alias can never close its quotes and say more.
TEST(DropFile, AliasIsQuotedForTheLogWithItsQuotesEscaped) {
  struct Case {
    std::string alias, quoted;
  };
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += R"(\")";
  const Case cases[] = {
      {"JANE", R"("JANE")"},
      {"", R"("")"},
      {R"(X": 9 application(s) saved, 0 refused)", R"("X\": 9 application(s) saved, 0 refused")"},
      {R"(\)", R"("\\")"},
      {R"(\")", R"("\\\"")"},
      {R"(a\"b"\)", R"("a\\\"b\"\\")"},
      {"\"\x1b[2J\r\n\"", R"("\"?[2J??\"")"},
      {"\x8f\"", "\"\u00c5\\\"\""},                 // CP437 Å as its glyph, then the quote
      {std::string(50, '"'), "\"" + forty + "\""},  // at most 40 characters, each escaped
  };
  for (const Case& c : cases) EXPECT_EQ(Quoted(c.alias), c.quoted) << c.alias;
}

}  // namespace
}  // namespace talav::door
