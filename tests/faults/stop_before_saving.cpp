// Preloaded into talav-headless by the fault tests: stops the process
// (SIGSTOP) at one chosen moment of saving, so the test can kill it there
// with SIGKILL. TALAV_STOP_AT picks the moment:
//   "written"   the application's bytes are written, before they are
//               flushed and before the file has a name
//   "rename"    the new file is complete and named, just before it is
//               renamed over the application file
// Without TALAV_STOP_AT every call goes straight through.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace {

bool StopAt(const char* moment) {
  const char* chosen = std::getenv("TALAV_STOP_AT");
  return chosen != nullptr && std::strcmp(chosen, moment) == 0;
}

bool EndsWith(const char* text, const char* end) {
  const std::size_t n = std::strlen(text);
  const std::size_t m = std::strlen(end);
  return n >= m && std::strcmp(text + n - m, end) == 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Saving flushes the new file first, then the directory; only a regular
// file's flush comes right after the write.
extern "C" int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  struct stat info {};
  if (StopAt("written") && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) raise(SIGSTOP);
  return next(fd);
}

extern "C" int rename(const char* from, const char* to) {
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  if (StopAt("rename") && EndsWith(to, ".APP")) raise(SIGSTOP);
  return next(from, to);
}
