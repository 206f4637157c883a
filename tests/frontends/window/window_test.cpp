// The real window (SDL's dummy video driver with the software renderer,
// or an X server under Xvfb): after every key and in the middle of the
// comets' flight of a scripted run, the window's pixels are the cells
// drawn with the font and the VGA palette, in both modes and at both
// start scales. Also resizing, keys waiting through the animation, and
// closing the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "console/console.hpp"
#include "console/program_end.hpp"
#include "console/screen_image.hpp"
#include "fixture_font.hpp"
#include "frontends/headless/headless_frontend.hpp"
#include "frontends/headless/key_script.hpp"
#include "frontends/window/png_writer.hpp"
#include "frontends/window/rasterise.hpp"
#include "frontends/window/sdl_frontend.hpp"
#include "program/app/program.hpp"
#include "sdl_events.hpp"

namespace talav::window {
namespace {

using testing::KeyDown;
using testing::Text;

constexpr std::uint8_t kVga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// What the area must show: the screen's picture, each area pixel the
// nearest picture pixel, each colour from the VGA's table.
RgbImage ExpectedArea(const Screen& screen, const Font& font, bool blinkingShown, int width, int height) {
  const Picture picture = DrawScreen(screen, font, blinkingShown);
  RgbImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 3))};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* rgb = kVga[picture.At(x * picture.width / width, y * picture.height / height)];
      std::copy(rgb, rgb + 3, &image.rgb[static_cast<std::size_t>((y * width + x) * 3)]);
    }
  }
  return image;
}

// The first pixel where two images differ, for a readable failure.
std::string FirstDifference(const RgbImage& shown, const RgbImage& expected) {
  if (shown.width != expected.width || shown.height != expected.height) {
    return "size " + std::to_string(shown.width) + "x" + std::to_string(shown.height) + ", expected " +
           std::to_string(expected.width) + "x" + std::to_string(expected.height);
  }
  for (std::size_t i = 0; i < shown.rgb.size(); ++i) {
    if (shown.rgb[i] != expected.rgb[i]) {
      const auto pixel = static_cast<int>(i / 3);
      return "pixel " + std::to_string(pixel % shown.width) + "," + std::to_string(pixel / shown.width);
    }
  }
  return "";
}

// A scratch directory with the fixture font and three screen images full
// of colours, blinking cells and line-drawing characters.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/talav-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    testing::WriteFontFile(dir_ / "font.psf.gz", testing::Psf1Bytes(font_, true), true);
    for (const char* name : {"TALAV.BSV", "TALAVN.BSV", "DIST.BSV"}) WriteImage(dir_ / name);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static void WriteImage(const std::filesystem::path& file) {
    ScreenImage image;
    image.data.resize(kTextScreenBytes);
    for (std::size_t cell = 0; cell < kTextScreenBytes / 2; ++cell) {
      const bool lineRow = cell / 80 == 2;
      image.data[2 * cell] = static_cast<std::uint8_t>(lineRow ? 0xC4 : 0x20 + cell * 7 % 224);
      image.data[2 * cell + 1] = static_cast<std::uint8_t>(cell * 13);  // every attribute, blinking too
    }
    std::ofstream(file, std::ios::binary) << SerializeScreenImage(image);
  }

  std::unique_ptr<WindowFrontEnd> Open(int factor) {
    auto window = OpenWindowWith(WindowSetup{dir_ / "font.psf.gz", DisplaySetup{factor, true}});
    if (!window) {
      ADD_FAILURE() << window.error().message;
      return nullptr;
    }
    return std::move(*window);
  }

  std::filesystem::path dir_;
  Font font_ = testing::FixtureFont();
};

void Push(std::vector<SDL_Event> events) {
  for (SDL_Event& e : events) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// Compares the window with the screen before every key, and at a few
// steps of the animation, counting the checks made in each mode.
class PixelChecker final : public FrontEnd, public ConsoleWatcher {
 public:
  PixelChecker(WindowFrontEnd& window, const Font& font) : window_(window), font_(font) {}
  void Attach(Console& console) { console_ = &console; }

  void Show(const Screen& screen) override { window_.Show(screen); }
  void Pace() override {
    window_.Pace();
    if (++paces_ % 16 == 0) Check(console_->screen());
  }
  // One key per poll, as a person types them, so that every poll puts the
  // frame on the screen before the key is handed over.
  void CollectKeys(KeyQueue& queue) override {
    if (typed_.empty()) {
      window_.CollectKeys(typed_);
    } else {
      window_.CollectKeysAfter(std::chrono::milliseconds(0), typed_);
    }
    queue.push_back(typed_.front());
    typed_.pop_front();
  }
  void CollectKeysAfter(std::chrono::milliseconds pause, KeyQueue& queue) override {
    window_.CollectKeysAfter(pause, queue);
  }
  bool Interactive() const override { return true; }

  void OperationPerformed(const std::string&) override {}
  void KeyAboutToBeHandedOver(const Screen& screen) override { Check(screen); }

  int checks[2] = {0, 0};  // text mode, graphics mode
  int paces_ = 0;

 private:
  void Check(const Screen& screen) {
    WindowDisplay& display = window_.display();
    const auto shown = display.ReadArea();
    ASSERT_TRUE(shown.has_value()) << SDL_GetError();
    const RgbImage expected = ExpectedArea(screen, font_, display.BlinkingShown(), shown->width, shown->height);
    EXPECT_EQ(FirstDifference(*shown, expected), "") << "mode " << screen.mode << ", check " << checks[0] + checks[1];
    ++checks[screen.mode == kGraphicsMode ? 1 : 0];
  }

  WindowFrontEnd& window_;
  const Font& font_;
  Console* console_ = nullptr;
  KeyQueue typed_;
};

// The artist's form: a character typed into the first answer, the
// refusal of the incomplete form, the menu again, Esc.
TEST_F(WindowTest, AfterEveryKeyTheWindowShowsTheCellsPixelForPixel) {
  for (const int factor : {1, 2}) {
    SCOPED_TRACE("factor " + std::to_string(factor));
    auto window = Open(factor);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->display().area().width, 640 * factor);
    PixelChecker checker(*window, font_);
    Console console(checker, {dir_});
    checker.Attach(console);
    console.SetWatcher(&checker);
    Push({KeyDown(SDLK_DOWN), KeyDown(SDLK_RETURN), KeyDown(SDLK_RETURN), Text("X"), KeyDown(SDLK_RETURN),
          KeyDown(SDLK_ESCAPE), Text(" "), KeyDown(SDLK_ESCAPE)});
    const ProgramEnd end = RunProgram(console);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.message, "");
    EXPECT_GE(checker.checks[0], 3);  // the menu twice, the refusal's last key
    EXPECT_GE(checker.checks[1], 3);  // the form, the editor, the comets
    EXPECT_GT(checker.paces_, 16);
  }
}

TEST_F(WindowTest, AResizedWindowShowsTheAreaAtTheNewWholeFactorCentred) {
  auto window = Open(1);
  ASSERT_TRUE(window);
  Screen screen;
  screen.mode = kGraphicsMode;
  screen.rows = 30;
  screen.cells.fill(Cell{' ', 0});
  for (int column = 1; column <= 80; ++column)
    screen.At(15, column) = Cell{static_cast<std::uint8_t>('0' + column % 10), static_cast<std::uint8_t>(column % 16)};
  window->Show(screen);
  SDL_SetWindowSize(window->display().window(), 1300, 1000);
  KeyQueue keys;
  window->CollectKeysAfter(std::chrono::milliseconds(200), keys);
  const AreaRect area = window->display().area();
  EXPECT_EQ((std::vector<int>{area.x, area.y, area.width, area.height}), (std::vector<int>{10, 20, 1280, 960}));
  const auto shown = window->display().ReadArea();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(FirstDifference(*shown, ExpectedArea(screen, font_, true, 1280, 960)), "");
}

TEST_F(WindowTest, KeysTypedDuringTheAnimationWaitInOrder) {
  auto window = Open(1);
  ASSERT_TRUE(window);
  Push({Text("a"), KeyDown(SDLK_UP)});
  window->Pace();
  Push({Text("\xC3\x85")});  // Å
  window->Pace();
  KeyQueue keys;
  window->CollectKeys(keys);
  EXPECT_EQ(keys, (KeyQueue{"a", KeyText{'\0', 'H'}, "\x8F"}));
}

TEST_F(WindowTest, ClosingTheWindowEndsTheRunWithStatusZero) {
  for (const bool duringAnimation : {false, true}) {
    auto window = Open(1);
    ASSERT_TRUE(window);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push({quit});
    KeyQueue keys;
    try {
      if (duringAnimation) {
        window->Pace();
      } else {
        window->CollectKeys(keys);
      }
      ADD_FAILURE() << "the run went on after the window was closed";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, 0);
      EXPECT_EQ(end.message, "");
    }
  }
}

// The screen when the program asks for the key after the script's keys.
Screen ScreenAfter(const std::filesystem::path& images, std::string_view script) {
  HeadlessFrontEnd headless(ParseKeyScript(script).value());
  Console console(headless, {images});
  RunProgram(console);
  return console.screen();
}

// With no display SDL falls back on drivers that show nothing; a person
// would face an invisible window, so the program's own window refuses them.
TEST_F(WindowTest, AWindowNobodyCanSeeIsRefused) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver == nullptr || std::string_view(driver) != "dummy") GTEST_SKIP() << "a real display is there";
  const auto window = OpenWindowWith(WindowSetup{dir_ / "font.psf.gz", DisplaySetup{1, false}});
  ASSERT_FALSE(window.has_value());
  EXPECT_NE(window.error().message.find("no display"), std::string::npos) << window.error().message;
}

TEST_F(WindowTest, PicturesOfTheWindowAreItsExactPixels) {
  auto window = Open(2);
  ASSERT_TRUE(window);
  window->Show(ScreenAfter(dir_, "<Down><Enter>"));
  const auto shown = window->display().ReadArea();
  ASSERT_TRUE(shown.has_value());
  const Result<void> written = WritePng(dir_ / "form.png", *shown);
  ASSERT_TRUE(written.has_value()) << written.error().message;
  const auto read = ReadPng(dir_ / "form.png");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(FirstDifference(*read, *shown), "");
}

// talav-shot runs the program in the window and saves the moments asked
// for; a moment the run never reaches is an error.
TEST_F(WindowTest, TalavShotSavesTheChosenMomentsOfAScriptedRun) {
  std::ofstream(dir_ / "keys") << "<Down><Enter><Enter>XY<Enter>";
  const std::string tool = std::string(TALAV_SHOT) + " --factor 1 --images " + dir_.string() + " --font " +
                           (dir_ / "font.psf.gz").string() + " " + (dir_ / "keys").string() + " ";
  auto shot = [&](const std::string& name) { return (dir_ / name).string() + " "; };
  ASSERT_EQ(
      std::system(
          (tool + shot("menu.png@1") + shot("form.png@2") + shot("comets.png@4+30") + shot("typed.png@5")).c_str()),
      0);
  const struct {
    const char* file;
    const char* keys;
  } moments[] = {{"menu.png", "<Down>"}, {"form.png", "<Down><Enter>"}, {"typed.png", "<Down><Enter><Enter>XY"}};
  for (const auto& m : moments) {
    const auto picture = ReadPng(dir_ / m.file);
    ASSERT_TRUE(picture.has_value()) << m.file;
    EXPECT_EQ(FirstDifference(*picture, ExpectedArea(ScreenAfter(dir_, m.keys), font_, true, 640, 480)), "") << m.file;
  }
  const auto comets = ReadPng(dir_ / "comets.png");
  ASSERT_TRUE(comets.has_value());
  EXPECT_NE(FirstDifference(*comets, *ReadPng(dir_ / "typed.png")), "");

  EXPECT_NE(std::system((tool + shot("never.png@99")).c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "never.png"));
}

}  // namespace
}  // namespace talav::window
