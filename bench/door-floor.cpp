// door-floor: the least a door could do for a recorded session, as the
// floor under the door's CPU and system calls per key. It reads a door's
// frames, recorded key by key, and computes nothing: for each key that
// comes on standard input it writes that key's frames to standard output,
// one write a frame, no sooner than one animation step after the frame
// before, and, after a frame that asks for the cursor's position, reads
// the caller's answers before the next. Not a test: bench/door-cost.py runs
// it beside talav --door.
//
// usage: door-floor RECORDING
// RECORDING: for the opening and then for each key, a 32-bit little-endian
// count of frames, then each frame as a 32-bit length and its bytes.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "kit/pace.hpp"

namespace {

using Frames = std::vector<std::string>;

std::uint32_t Read32(std::string_view bytes, std::size_t& at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
  at += 4;
  return value;
}

std::vector<Frames> ReadRecording(const char* file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<Frames> keys;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    Frames frames(Read32(bytes, at));
    for (std::string& frame : frames) {
      const std::uint32_t length = Read32(bytes, at);
      frame = bytes.substr(at, length);
      at += length;
    }
    keys.push_back(std::move(frames));
  }
  return keys;
}

void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) _exit(0);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Reads until `answers` cursor reports (each ends in R) have come, or for
// none, until any byte has.
void ReadUntil(int answers) {
  char buffer[256];
  do {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) _exit(0);
    for (ssize_t i = 0; i < got; ++i) answers -= buffer[i] == 'R' ? 1 : 0;
  } while (answers > 0);
}

int Requests(std::string_view frame) {
  int requests = 0;
  for (std::size_t at = frame.find("\x1b[6n"); at != std::string_view::npos; at = frame.find("\x1b[6n", at + 1)) {
    ++requests;
  }
  return requests;
}

void Play(const Frames& frames) {
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  const long step = std::chrono::duration_cast<std::chrono::nanoseconds>(talav::kAnimationStep).count();
  for (const std::string& frame : frames) {
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    WriteAll(frame);
    if (const int requests = Requests(frame); requests > 0) ReadUntil(requests);
    next.tv_nsec += step;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: door-floor RECORDING\n", stderr);
    return 2;
  }
  const std::vector<Frames> keys = ReadRecording(argv[1]);
  if (keys.empty()) return 0;
  Play(keys.front());
  for (std::size_t key = 1; key < keys.size(); ++key) {
    ReadUntil(0);
    Play(keys[key]);
  }
  ReadUntil(0);  // the caller hangs up
  return 0;
}
