// The screen-image directories of a person and of a door caller, the sysop's
// --images directory, and the closing screen each of them sees when the
// whole program runs on the screens the build made.
#include "mains/image-directories/image_directories.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/screen_image.hpp"
#include "frontends/headless/headless_frontend.hpp"
#include "frontends/headless/key_script.hpp"
#include "frontends/headless/snapshot.hpp"
#include "program/app/program.hpp"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

const fs::path kBin = "/opt/talav/bin";

TEST(ImageDirectories, APersonsScreensComeFromHereThenBesideTheProgramThenInstalled) {
  EXPECT_EQ(talav::ImageDirectories(kBin), (Paths{".", kBin, kBin / ".." / "share" / "talav"}));
  EXPECT_EQ(talav::ImageDirectories({}), (Paths{"."}));
}

TEST(ImageDirectories, ACallersScreensComeFromTheDoorsDirectoriesBeforeAPersons) {
  const Paths person = talav::ImageDirectories(kBin);
  Paths door = {kBin / "door", kBin / ".." / "share" / "talav" / "door"};
  door.insert(door.end(), person.begin(), person.end());
  EXPECT_EQ(talav::DoorImageDirectories(kBin), door);

  Paths sysop = {"/srv/bbs/talav"};
  sysop.insert(sysop.end(), door.begin(), door.end());
  EXPECT_EQ(talav::DoorImageDirectories(kBin, "/srv/bbs/talav"), sysop);

  EXPECT_EQ(talav::DoorImageDirectories({}), (Paths{"."}));
}

TEST(ImageDirectories, TheExecutableIsFoundWhereItRuns) {
  const fs::path here = talav::ExecutableDirectory();
  ASSERT_FALSE(here.empty());
  EXPECT_TRUE(fs::exists(here / "image_directories_tests"));
}

// A scratch directory that is the current directory for one test.
class InScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    char pattern[] = "/tmp/talav-images-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;

 private:
  fs::path previous_;
};

using ImagesOption = InScratch;

TEST_F(ImagesOption, TakesADirectoryAndMakesItAbsolute) {
  fs::create_directory("mine");
  const auto relative = talav::ReadImagesOption("mine");
  ASSERT_TRUE(relative.has_value()) << relative.error().message;
  EXPECT_EQ(*relative, dir_ / "mine");
  EXPECT_TRUE(relative->is_absolute());
  EXPECT_EQ(talav::ReadImagesOption((dir_ / "mine").string()).value(), dir_ / "mine");
}

TEST_F(ImagesOption, RefusesWhatIsNoDirectoryWithAMessageNamingIt) {
  std::ofstream("a-file") << "x";
  struct Case {
    const char* value;
    const char* error;
  } cases[] = {
      {"", "the directory is empty"},
      {"missing", "missing: no such directory"},
      {"a-file", "a-file: not a directory"},
      {"a-file/below", "a-file/below: Not a directory"},
  };
  for (const Case& c : cases) {
    const auto option = talav::ReadImagesOption(c.value);
    ASSERT_FALSE(option.has_value()) << c.value;
    EXPECT_EQ(option.error().message, c.error) << c.value;
  }
}

// Root reads every directory, so as root the check runs in a child that has
// become the unprivileged user "nobody" (65534).
TEST_F(ImagesOption, RefusesADirectoryItCannotRead) {
  fs::create_directory("closed");
  fs::permissions("closed", fs::perms::none);
  fs::permissions(dir_, fs::perms::all);
  const std::string wanted = "closed: Permission denied";
  if (geteuid() != 0) {
    EXPECT_EQ(talav::ReadImagesOption("closed").error().message, wanted);
    return;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    const auto option = talav::ReadImagesOption("closed");
    _exit(!option && option.error().message == wanted ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot become an unprivileged user here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "as nobody, the error was not: " << wanted;
}

// The keys of a complete application up to its closing screen: the run
// ends there, when the program asks for the space bar.
std::string Application(int downs, int answers) {
  std::string keys;
  for (int i = 0; i < downs; ++i) keys += "<Down>";
  keys += "<Enter>";
  for (int i = 0; i < answers; ++i) keys += "<Enter>X<Enter><Down>";
  return keys + "<Esc>";
}

// The screen at the end of a run of the whole program on these directories.
std::string ScreenAfter(const std::string& keys, const Paths& directories) {
  auto parsed = talav::ParseKeyScript(keys);
  talav::HeadlessFrontEnd frontEnd(std::move(*parsed));
  talav::Console console(frontEnd, directories);
  const talav::ProgramEnd end = talav::RunProgram(console);
  EXPECT_EQ(end.status, 0) << end.message;
  return talav::FormatSnapshot(console.screen());
}

using ClosingScreen = InScratch;

TEST_F(ClosingScreen, ACallerReadsTheDoorsAndAPersonTodays) {
  const fs::path bin = TALAV_IMAGE_DIR;
  struct Case {
    const char* who;
    std::string keys;
    Paths directories;
    std::vector<const char*> shown;
    const char* notShown;
  } cases[] = {
      {"artist at the door",
       Application(1, 6),
       talav::DoorImageDirectories(bin),
       {"HAS REACHED TÅLÅV", "KEEP ON CREATING"},
       "CURRENT DIRECTORY"},
      {"site at the door",
       Application(2, 5),
       talav::DoorImageDirectories(bin),
       {"HAS REACHED TÅLÅV", "DEAR SYSOP"},
       "CURRENT DIRECTORY"},
      {"artist at the machine",
       Application(1, 6),
       talav::ImageDirectories(bin),
       {"SAVED AS TÅLÅV.APP IN THE CURRENT DIRECTORY", "KEEP ON CREATING"},
       "HAS REACHED"},
      {"site at the machine",
       Application(2, 5),
       talav::ImageDirectories(bin),
       {"SAVED AS TÅLÅV.APP IN THE CURRENT DIRECTORY", "DEAR SYSOP"},
       "HAS REACHED"},
  };
  for (const Case& c : cases) {
    const std::string screen = ScreenAfter(c.keys, c.directories);
    EXPECT_NE(screen.find("\nPRESS SPACE"), std::string::npos) << c.who << "\n" << screen;
    for (const char* text : c.shown) {
      EXPECT_NE(screen.find(text), std::string::npos) << c.who << ": " << text << "\n" << screen;
    }
    EXPECT_EQ(screen.find(c.notShown), std::string::npos) << c.who << "\n" << screen;
  }
}

TEST_F(ClosingScreen, ASysopsOwnScreenStandsInForTheDoorsAndOnlyForIt) {
  const fs::path bin = TALAV_IMAGE_DIR;
  fs::create_directory("board");
  talav::ScreenImage image;
  image.data.assign(talav::kTextScreenBytes, 0);
  const std::string words = "            WELCOME TO THE CREW";
  for (std::size_t i = 0; i < talav::kTextScreenBytes / 2; ++i) {
    image.data[2 * i] = i < words.size() ? static_cast<std::uint8_t>(words[i]) : ' ';
    image.data[2 * i + 1] = 0x0E;
  }
  std::ofstream("board/TALAVN.BSV", std::ios::binary) << talav::SerializeScreenImage(image);
  const Paths directories = talav::DoorImageDirectories(bin, dir_ / "board");

  const std::string artist = ScreenAfter(Application(1, 6), directories);
  EXPECT_NE(artist.find("PRESS SPACE WELCOME TO THE CREW"), std::string::npos) << artist;
  const std::string site = ScreenAfter(Application(2, 5), directories);
  EXPECT_NE(site.find("HAS REACHED TÅLÅV"), std::string::npos) << site;
}

}  // namespace
