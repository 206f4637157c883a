// window-bench: what the window costs. Not a test: it prints figures.
//  - frame time: one changed cell drawn and put on the screen, and a whole
//    screen after a change of mode, in both modes;
//  - the keystroke animation: its steps and how far the drawing stretches
//    the constant pace;
//  - idle CPU and wakeups: the share of a core the process uses, and how
//    often the program's thread wakes (its context switches), while the
//    program waits for a key on the title screen and on the form;
//  - presents: how often the window went on the screen per keystroke,
//    beside the animation's steps;
//  - the CPU per animated keystroke: this process's, and, when
//    TALAV_BENCH_SERVER_PID names the display server (window-bench.sh
//    does), the server's over the same keys.
// Runs the real program on the real window with keys pushed into SDL's
// event queue from a second thread, as a person's keyboard would.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "console/console.hpp"
#include "frontends/window/sdl_frontend.hpp"
#include "kit/clock.hpp"
#include "kit/pace.hpp"
#include "program/app/program.hpp"

namespace {

using talav::Clock;
using talav::window::WindowDisplay;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The context switches of the program's thread (the process's first).
long ContextSwitches() {
  std::FILE* status = std::fopen(("/proc/self/task/" + std::to_string(getpid()) + "/status").c_str(), "r");
  if (status == nullptr) return 0;
  long total = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    long n = 0;
    if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1 ||
        std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1) {
      total += n;
    }
  }
  std::fclose(status);
  return total;
}

// The CPU time of the whole process, to the nanosecond.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The display server's CPU time (its scheduler's count), or 0 when unknown.
double ServerCpuSeconds() {
  const char* pid = std::getenv("TALAV_BENCH_SERVER_PID");
  if (pid == nullptr) return 0;
  std::FILE* schedstat = std::fopen((std::string("/proc/") + pid + "/schedstat").c_str(), "r");
  if (schedstat == nullptr) return 0;
  unsigned long long nanoseconds = 0;
  if (std::fscanf(schedstat, "%llu", &nanoseconds) != 1) nanoseconds = 0;
  std::fclose(schedstat);
  return static_cast<double>(nanoseconds) / 1e9;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

talav::Screen ScreenOf(int mode) {
  talav::Screen screen;
  screen.mode = mode;
  screen.rows = mode == talav::kGraphicsMode ? 30 : 25;
  for (std::size_t i = 0; i < screen.cells.size(); ++i) {
    screen.cells[i] = talav::Cell{static_cast<std::uint8_t>(32 + i % 200), static_cast<std::uint8_t>(1 + i % 15)};
  }
  screen.changed.set();
  screen.modeChanged = true;
  return screen;
}

void FrameTimes(WindowDisplay& display) {
  for (const int mode : {talav::kTextMode, talav::kGraphicsMode}) {
    constexpr int kFrames = 300;
    talav::Screen screen = ScreenOf(mode);
    const auto wholeStart = Clock::now();
    for (int i = 0; i < kFrames / 10; ++i) {
      screen.modeChanged = true;
      display.Show(screen);
      display.Present();
    }
    const double whole = Milliseconds(Clock::now() - wholeStart) / (kFrames / 10);
    screen.modeChanged = false;
    screen.changed.reset();
    const auto cellStart = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      const std::size_t cell = static_cast<std::size_t>(i * 37 % (screen.rows * talav::kColumns));
      screen.cells[cell].character = static_cast<std::uint8_t>(screen.cells[cell].character + 1);
      screen.changed.set(cell);
      display.Show(screen);
      display.Present();
      screen.changed.reset();
    }
    const double one = Milliseconds(Clock::now() - cellStart) / kFrames;
    std::printf("frame, mode %2d, area %dx%d: one changed cell %.2f ms, whole screen %.2f ms\n", mode,
                display.area().width, display.area().height, one, whole);
  }
}

// Forwards to the window and times the animations: from the handing over
// of a typed character to the program's next poll.
class TimingFrontEnd final : public talav::FrontEnd {
 public:
  explicit TimingFrontEnd(talav::window::WindowFrontEnd& window) : window_(window) {}
  void Show(const talav::Screen& screen) override {
    const auto start = Clock::now();
    window_.Show(screen);
    if (timing_) showTime_ += Clock::now() - start;
  }
  void Pace() override {
    ++steps_;
    const auto start = Clock::now();
    window_.Pace();
    paceTime_ += Clock::now() - start;
  }
  void CollectKeys(talav::KeyQueue& queue) override {
    if (timing_) {
      timing_ = false;
      const auto time = Clock::now() - typedAt_;
      window_.CollectKeysAfter(std::chrono::milliseconds(0), queue);  // the frame before the wait
      animations_.push_back({time, steps_, window_.display().presents() - presentsAtTyping_});
      if (!queue.empty()) return;
    }
    window_.CollectKeys(queue);
  }
  void CollectKeysAfter(std::chrono::milliseconds pause, talav::KeyQueue& queue) override {
    window_.CollectKeysAfter(pause, queue);
  }
  bool Interactive() const override { return true; }
  void Typed() {
    typedAt_ = Clock::now();
    steps_ = 0;
    presentsAtTyping_ = window_.display().presents();
    timing_ = true;
  }

  struct Animation {
    Clock::duration time;
    int steps;
    long presents;
  };
  std::vector<Animation> animations_;
  Clock::duration showTime_{};
  Clock::duration paceTime_{};

 private:
  talav::window::WindowFrontEnd& window_;
  bool timing_ = false;
  int steps_ = 0;
  long presentsAtTyping_ = 0;
  Clock::time_point typedAt_;
};

void Push(SDL_Event e) { SDL_PushEvent(&e); }
void KeyDown(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  Push(e);
}
void Text(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, text, sizeof e.text.text);
  Push(e);
}

}  // namespace

int main(int argc, char** argv) {
  const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  talav::window::WindowSetup setup;
  setup.display.offScreenAllowed = true;
  auto opened = talav::window::OpenWindowWith(setup);
  if (!opened) {
    std::fprintf(stderr, "window-bench: %s\n", opened.error().message.c_str());
    return 1;
  }
  auto window = std::move(*opened);
  // Through a renderer, or the window's own pixels (so another build's
  // window can be measured with this bench too).
  if (SDL_Renderer* renderer = SDL_GetRenderer(window->display().window()); renderer != nullptr) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    std::printf("video driver %s, renderer %s\n", SDL_GetCurrentVideoDriver(), info.name);
  } else {
    SDL_Surface* surface = SDL_GetWindowSurface(window->display().window());
    std::printf("video driver %s, the window's own pixels in %s\n", SDL_GetCurrentVideoDriver(),
                surface != nullptr ? SDL_GetPixelFormatName(surface->format->format) : SDL_GetError());
  }
  FrameTimes(window->display());

  const std::filesystem::path images = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  TimingFrontEnd timing(*window);
  talav::Console console(timing, {images});

  // The program's thread is this one; keys come from another, with pauses
  // between them in which the program waits.
  std::atomic<bool> done{false};
  std::thread keyboard([&] {
    auto idle = [&](const char* where) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const double cpu = CpuSeconds();
      const long switches = ContextSwitches();
      const auto start = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
      const double wall = std::chrono::duration<double>(Clock::now() - start).count();
      std::printf("idle on the %s: %.2f%% of a core, %.1f wakeups/s of the program's thread over %.0f s\n", where,
                  100 * (CpuSeconds() - cpu) / wall, static_cast<double>(ContextSwitches() - switches) / wall, wall);
    };
    idle("title screen");
    KeyDown(SDLK_DOWN);
    KeyDown(SDLK_RETURN);
    idle("form");
    KeyDown(SDLK_RETURN);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double cpu = ProcessCpuSeconds();
    const double server = ServerCpuSeconds();
    constexpr const char* kTyped[] = {"A", "N", "N", "A", "L", "I", "N", "D"};
    for (const char* c : kTyped) {
      Text(c);
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    const double keys = std::size(kTyped);
    std::printf("CPU per animated keystroke: %.2f ms this process", 1000 * (ProcessCpuSeconds() - cpu) / keys);
    if (server > 0) std::printf(", %.2f ms the display server", 1000 * (ServerCpuSeconds() - server) / keys);
    std::printf("\n");
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    done = true;
  });

  // Each typed character is timed from the poll that hands it over.
  class Marker final : public talav::ConsoleWatcher {
   public:
    explicit Marker(TimingFrontEnd& t) : t_(t) {}
    void OperationPerformed(const std::string& line) override {
      if (line.rfind("PollKey \"", 0) == 0 && line.size() == 11 && line[9] >= 'A' && line[9] <= 'Z') t_.Typed();
    }
    void KeyAboutToBeHandedOver(const talav::Screen&) override {}

   private:
    TimingFrontEnd& t_;
  } marker(timing);
  console.SetWatcher(&marker);

  talav::RunProgram(console);
  keyboard.join();
  window.reset();

  double total = 0;
  int steps = 0;
  long presents = 0;
  for (const auto& a : timing.animations_) {
    total += Milliseconds(a.time);
    steps += a.steps;
    presents += a.presents;
  }
  if (!timing.animations_.empty() && steps > 0) {
    const double pace = Milliseconds(talav::kAnimationStep);
    const auto count = static_cast<double>(timing.animations_.size());
    std::printf(
        "animation: %zu keystrokes, %.0f steps and %.0f ms each on average (%.2f ms a step, %.2f ms of it"
        " drawing beyond the %.1f ms pace)\n",
        timing.animations_.size(), steps / count, total / count, total / steps, total / steps - pace, pace);
    std::printf("           of a step: %.2f ms in the pace (its frame and its wait), %.2f ms drawing the cells\n",
                Milliseconds(timing.paceTime_) / steps, Milliseconds(timing.showTime_) / steps);
    std::printf("           presents per keystroke: %.1f, for %.1f steps and the wait for the next key\n",
                static_cast<double>(presents) / count, steps / count);
  }
  return 0;
}
