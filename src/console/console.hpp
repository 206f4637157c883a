// The console: every operation the program uses to draw, read keys, load
// screen images and stop. It owns the rules of the PC display (modes, line
// breaks, scrolling, range checks, fill colours) once, for every front end;
// the front end only shows the resulting cells and supplies keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/fatal_stop.hpp"
#include "console/frontend.hpp"
#include "console/screen.hpp"

namespace talav {

// Sees every operation as it is performed (for traces) and the screen just
// before each key is handed to the program (for snapshots).
class ConsoleWatcher {
 public:
  virtual ~ConsoleWatcher() = default;
  virtual void OperationPerformed(const std::string& line) = 0;
  virtual void KeyAboutToBeHandedOver(const Screen& screen) = 0;
};

class Console {
 public:
  // Screen images are looked for in `imageDirectories`, in order; a file
  // that is missing from one is looked for in the next.
  Console(FrontEnd& frontEnd, std::vector<std::filesystem::path> imageDirectories);

  void SetMode(int mode);
  void ClearScreen();
  void MoveCursor(int row, int column);
  void SetColour(int colour);
  void PrintText(std::string_view text);
  KeyText PollKey();
  void LoadScreenImage(std::string_view fileName);
  // One iteration of the keystroke animation is on the screen.
  void Pause();
  [[noreturn]] void EndProgram();
  [[noreturn]] void StopWithError(int code, ErrorPlace place);

  const Screen& screen() const { return screen_; }
  // The screen image that could not be loaded, for the one who started the
  // program: the PC's message names the module, not the file.
  const std::string& ImageProblem() const { return imageProblem_; }
  void SetWatcher(ConsoleWatcher* watcher) { watcher_ = watcher; }

 private:
  // The operation's trace line, made only while someone watches: a door
  // under a flood of keys pays nothing for it.
  template <typename MakeLine>
  void Record(MakeLine makeLine) {
    if (watcher_ != nullptr) watcher_->OperationPerformed(makeLine());
  }
  void Show();
  void Put(std::uint8_t byte);
  void LineBreak();
  void ScrollUp();
  void BlankRow(int row);
  Cell Blank() const;
  std::uint8_t CurrentAttribute() const;
  void SwitchMode(int mode);
  void RestoreStartMode();
  void WaitForAnyKey();

  FrontEnd& frontEnd_;
  std::vector<std::filesystem::path> imageDirectories_;
  ConsoleWatcher* watcher_ = nullptr;
  Screen screen_;
  KeyQueue keys_;
  std::string imageProblem_;
};

}  // namespace talav
