// The in-memory front end: keys come from a script, nothing is shown, and
// nothing waits. When the program asks for a key after the last one, the
// run ends.
#pragma once

#include <deque>
#include <ostream>
#include <vector>

#include "console/console.hpp"
#include "console/frontend.hpp"

namespace talav {

class HeadlessFrontEnd final : public FrontEnd {
 public:
  explicit HeadlessFrontEnd(std::vector<KeyText> keys);

  void Show(const Screen&) override {}
  void Pace() override {}
  void CollectKeys(KeyQueue& queue) override;
  void CollectKeysAfter(std::chrono::milliseconds, KeyQueue&) override {}
  bool Interactive() const override { return false; }

 private:
  std::deque<KeyText> script_;
};

// Writes the trace lines and snapshots of a headless run, interleaved in
// the order they happen.
class RunRecorder final : public ConsoleWatcher {
 public:
  RunRecorder(std::ostream& out, bool trace, bool screens) : out_(out), trace_(trace), screens_(screens) {}
  void OperationPerformed(const std::string& line) override;
  void KeyAboutToBeHandedOver(const Screen& screen) override;

 private:
  std::ostream& out_;
  bool trace_;
  bool screens_;
};

}  // namespace talav
