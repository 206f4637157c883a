// Says which keys the terminal front end makes of bytes that arrive in
// pieces with a pause after each: one line of hex bytes per piece on
// standard input, one line of key-script keys per piece on standard
// output. The abuse tests send garbage this way and check that the
// program received every one of these keys by running the same keys
// headless. The common table covers the keys of the tmux-256color
// description that those tests use, so no terminal description is read.
#include <chrono>
#include <iostream>
#include <string>

#include "console/key_names.hpp"
#include "kit/key_decoder.hpp"

namespace {

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

int main() {
  using talav::Clock;
  talav::KeyDecoder decoder;
  Clock::time_point now{};
  std::string line;
  while (std::getline(std::cin, line)) {
    talav::KeyQueue keys;
    now += std::chrono::seconds(1);
    decoder.Feed(FromHex(line), now, keys);
    decoder.Expire(now + talav::kTerminalEscapeWait, keys);
    std::string script;
    for (const auto& key : keys) script += talav::KeyNotation(key);
    std::cout << script << "\n";
  }
  return 0;
}
