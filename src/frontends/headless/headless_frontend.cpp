// The headless front end and its recorder.
#include "frontends/headless/headless_frontend.hpp"

#include <utility>

#include "console/program_end.hpp"
#include "frontends/headless/snapshot.hpp"

namespace talav {

HeadlessFrontEnd::HeadlessFrontEnd(std::vector<KeyText> keys) : script_(keys.begin(), keys.end()) {}

// One key per call, as if typed one after the other.
void HeadlessFrontEnd::CollectKeys(KeyQueue& queue) {
  if (script_.empty()) throw ProgramEnd{0, {}};
  queue.push_back(std::move(script_.front()));
  script_.pop_front();
}

void RunRecorder::OperationPerformed(const std::string& line) {
  if (trace_) out_ << line << '\n';
}

void RunRecorder::KeyAboutToBeHandedOver(const Screen& screen) {
  if (screens_) out_ << FormatSnapshot(screen);
}

}  // namespace talav
