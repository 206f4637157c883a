// The caller file beside a spooled application: written with it under the
// same number and never without it, its bytes exact, a hostile drop file's
// text cleaned and bounded on the way in and again on the way out, read
// back by the spool reader, and a spool without caller files still read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "application/caller_identity.hpp"
#include "application/spool.hpp"
#include "application/spool_reader.hpp"
#include "faulty_file_system.hpp"
#include "harness.hpp"

namespace talav {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;
using testing::ReadFile;
using Step = FaultyFileSystem::Step;

constexpr std::time_t kSolstice = 1797970500;  // 2026-12-22 20:15:00 UTC
constexpr std::string_view kApplication = "ARTIST\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\n";

const CallerIdentity kBoardCaller{"socket", "J\x8FNE", "Jane Doe", "4", "TEST BBS", "203.0.113.7"};

TEST(CallerFile, HoldsEachKnownValueOnALineOfItsOwn) {
  EXPECT_EQ(CallerFileContents(kBoardCaller),
            "TALAV CALLER 1\r\nWay: socket\r\nAlias: J\x8FNE\r\nName: Jane Doe\r\nNode: 4\r\nBoard: TEST BBS\r\n"
            "Address: 203.0.113.7\r\n");
  EXPECT_EQ(CallerFileContents(CallerIdentity{"telnet", "", "", "", "", ""}), "TALAV CALLER 1\r\nWay: telnet\r\n");
  EXPECT_EQ(CallerFileName("20261222T201500Z-ARTIST-node3-1.APP"), "20261222T201500Z-ARTIST-node3-1.CALLER");
  EXPECT_EQ(CallerFileName("NOTES.txt"), "");
  EXPECT_EQ(CallerFileName(".APP"), "");
}

// What a board or a caller could put in a drop file's line: no byte of it
// can start a line, a key or a terminal's sequence in the caller file.
TEST(CallerFile, CleansAndBoundsWhatTheDropFileSaid) {
  struct Case {
    std::string given, kept;
  };
  const Case cases[] = {
      {"JANE", "JANE"},
      {"  JANE  ", "JANE"},
      {"EVIL\r\nWay: ssh", "EVILWay: ssh"},
      {"\x1B[2J\x1B]0;OWNED\x07", "[2J]0;OWNED"},
      {std::string("N\0UL\x7F\xFF", 6), "NUL"},
      {"%s%n${IFS}../../etc/passwd", "%s%n${IFS}../../etc/passwd"},  // only ever data
      {std::string(200, 'A'), std::string(64, 'A')},
      {std::string(63, 'A') + "  B", std::string(63, 'A')},  // no space left at the end after the cut
      {"\x8F\x94\x81", "\x8F\x94\x81"},                      // CP437 letters stay
  };
  for (const Case& c : cases) EXPECT_EQ(CleanCallerText(c.given), c.kept);
  const CallerIdentity hostile{"ssh\r\nAlias: x", "A\r\nBoard: X", "", "", "", "2001:db8::7\r\nWay: ssh"};
  EXPECT_EQ(CallerFileContents(hostile), "TALAV CALLER 1\r\nAlias: ABoard: X\r\nAddress: 2001:db8::7Way: ssh\r\n");
}

TEST(CallerFile, ReadsBackWhatWasWrittenAndSkipsKeysItDoesNotKnow) {
  EXPECT_EQ(ParseCallerFile(CallerFileContents(kBoardCaller)).value(), kBoardCaller);
  const auto later = ParseCallerFile("TALAV CALLER 1\r\nColour: red\r\nAlias:  X \x1B\r\nNode\r\nWay: fax\r\n");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(*later, (CallerIdentity{"", "X", "", "", "", ""}));
  for (const std::string& bad : {std::string(), std::string("ARTIST\r\n"), std::string("TALAV CALLER 1"),
                                 "TALAV CALLER 1\r\n" + std::string(2000, 'A')}) {
    const auto parsed = ParseCallerFile(bad);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_FALSE(parsed.error().message.empty());
  }
}

class CallerSpoolTest : public testing::ScratchDirectory {
 protected:
  std::set<std::string> InSpool() const {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(spool_, error)) names.insert(entry.path().filename().string());
    return names;
  }

  const fs::path spool_ = "spool";
  const SpoolEntry entry_{kSolstice, "ARTIST", "node4", "", &kBoardCaller};
};

TEST_F(CallerSpoolTest, IsFiledUnderTheApplicationsNumberAndReadWithIt) {
  for (const bool unnamedFiles : {true, false}) {
    SCOPED_TRACE(unnamedFiles ? "unnamed new file" : "named new file");
    fs::remove_all(spool_);
    fs::create_directory(spool_);
    // An application of before under the first name, without a caller
    // file, and a lone caller file under the second: neither number is used.
    std::ofstream(spool_ / SpoolFileName(entry_, 1)) << kApplication;
    std::ofstream(spool_ / CallerFileName(SpoolFileName(entry_, 2))) << "LEFT OVER";
    FaultyFileSystem files(Step::kNone, 0);
    if (!unnamedFiles) files.WithoutUnnamedFiles();
    std::string name;
    ASSERT_TRUE(SpoolFile(files, spool_, entry_, kApplication, &name).has_value());
    EXPECT_EQ(name, SpoolFileName(entry_, 3));
    EXPECT_EQ(InSpool(), (std::set<std::string>{SpoolFileName(entry_, 1), CallerFileName(SpoolFileName(entry_, 2)),
                                                name, CallerFileName(name)}));
    EXPECT_EQ(ReadFile(spool_ / CallerFileName(name)), CallerFileContents(kBoardCaller));
    struct stat info {};
    ASSERT_EQ(stat((spool_ / CallerFileName(name)).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const fs::path spools[] = {spool_};
    const SpoolListing listing = ReadSpools(spools, false);
    ASSERT_EQ(listing.applications.size(), 2u);  // the caller files are not listed
    for (const SpooledApplication& a : listing.applications) {
      if (a.fileName == name) {
        EXPECT_EQ(a.caller, kBoardCaller);
      } else {
        EXPECT_FALSE(a.caller);  // an application of before: no identity, no problem
      }
      EXPECT_EQ(a.callerProblem, "");
    }
  }
}

TEST_F(CallerSpoolTest, ADamagedOrPlantedCallerFileIsNamedAndTheApplicationStillRead) {
  fs::create_directory(spool_);
  std::ofstream(spool_ / SpoolFileName(entry_, 1)) << kApplication;
  std::ofstream(spool_ / SpoolFileName(entry_, 2)) << kApplication;
  fs::create_symlink("/etc/passwd", spool_ / CallerFileName(SpoolFileName(entry_, 1)));
  std::ofstream(spool_ / CallerFileName(SpoolFileName(entry_, 2))) << "ROOT\r\n";
  const fs::path spools[] = {spool_};
  const SpoolListing listing = ReadSpools(spools, false);
  ASSERT_EQ(listing.applications.size(), 2u);
  for (const SpooledApplication& a : listing.applications) {
    EXPECT_EQ(a.problem, "");
    EXPECT_FALSE(a.caller);
    EXPECT_TRUE(a.callerProblem.starts_with("its caller file: ")) << a.callerProblem;
  }
}

// A save that fails at any step, the first time it is taken (for the
// application, or for the caller file when it is named first) or the
// second, leaves neither file.
TEST_F(CallerSpoolTest, AFailedSaveLeavesNeitherFile) {
  for (const Step step : {Step::kOpen, Step::kWrite, Step::kSync, Step::kLink, Step::kClose}) {
    for (const int passes : {0, 1}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(step)) + " after " + std::to_string(passes));
      fs::remove_all(spool_);
      fs::create_directory(spool_);
      FaultyFileSystem files(step, ENOSPC);
      files.PassFirst(passes);
      EXPECT_FALSE(SpoolFile(files, spool_, entry_, kApplication).has_value());
      EXPECT_EQ(InSpool(), std::set<std::string>{});
    }
  }
}

}  // namespace
}  // namespace talav
