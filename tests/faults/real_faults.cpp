// The fault tests' fixture: how the real talav-headless is started under a
// fault, and what every fault must leave behind.
#include "real_faults.hpp"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "application/application_file.hpp"
#include "console/screen_image.hpp"
#include "fault_main.hpp"

namespace talav::faults {
namespace {

// Reads both pipes until the child has closed them.
void Drain(int out, int err, Outcome& outcome) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* texts[2] = {&outcome.out, &outcome.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

const std::string kApplication(kApplicationFileName);
const std::string kOldApplication = "ARTIST\r\nOLD\r\nAPPLICATION\r\nKEPT\r\nAS\r\nIT\r\nWAS\r\n";
const std::string kNewApplication = "PROGRAMMER\r\nN1\r\nN2\r\nN3\r\nN4\r\nN5\r\nN6\r\n";
const std::set<std::string> kImages = {"TALAV.BSV", "TALAVN.BSV", "DIST.BSV"};

std::string SavingScript() {
  std::string keys = "<Enter>";
  for (int n = 1; n <= 6; ++n) keys += "<Enter>N" + std::to_string(n) + "<Enter><Down>";
  return keys + "<Esc>";
}

std::string Message(int code, ErrorPlace where) { return StopMessageLine(code, where) + "\n"; }

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void RealFaults::SetUp() {
  char pattern[] = "/tmp/talav-faults-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  top_ = pattern;
  chmod(top_.c_str(), 0755);  // an unprivileged run must reach the directory
  dir_ = top_ / "app";
  fs::create_directory(dir_);
  std::ofstream(top_ / "keys.txt", std::ios::binary) << SavingScript();
}

void RealFaults::TearDown() {
  for (auto at = mounted_.rbegin(); at != mounted_.rend(); ++at) umount2(at->c_str(), MNT_DETACH);
  std::error_code ignored;
  fs::remove_all(top_, ignored);
}

void RealFaults::FillDirectory() {
  ScreenImage image;
  image.data.assign(kTextScreenBytes, 0x1E);
  for (const auto& name : kImages) Write(dir_ / name, SerializeScreenImage(image));
  Write(dir_ / kApplication, kOldApplication);
}

void RealFaults::Write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

bool RealFaults::MountTmpfs(const std::string& options, fs::path at) {
  if (at.empty()) at = dir_;
  if (!faults::MountRefusal().empty()) return false;
  if (mount("talav-faults", at.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
  mounted_.push_back(at);
  return true;
}

std::string RealFaults::MountFailure() {
  return faults::MountRefusal().empty() ? std::strerror(errno) : faults::MountRefusal();
}

Outcome RealFaults::Run(const RunOptions& options) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const std::string keys = (top_ / "keys.txt").string();
  std::vector<char*> argv = {const_cast<char*>(TALAV_HEADLESS)};
  for (const auto& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(const_cast<char*>(keys.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    if (chdir(dir_.c_str()) != 0) _exit(120);
    // As a shell starts it: a write past the limit would kill the program
    // unless the program itself keeps it from doing so.
    signal(SIGXFSZ, SIG_DFL);
    if (options.fileSize) {
      const rlimit limit{*options.fileSize, *options.fileSize};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
    }
    if (!options.stopAt.empty()) {
      setenv("LD_PRELOAD", STOP_BEFORE_SAVING, 1);
      setenv("TALAV_STOP_AT", options.stopAt.c_str(), 1);
      // A sanitized build wants its runtime first; the shim calls no
      // sanitized code, so the order does not matter here.
      const char* asan = getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    }
    if (options.user != 0 && (setgroups(0, nullptr) != 0 || setgid(options.user) != 0 || setuid(options.user) != 0)) {
      _exit(122);
    }
    execv(TALAV_HEADLESS, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Outcome outcome;
  int raw = 0;
  if (!options.stopAt.empty()) {
    // Nothing is written to the pipes before the save, so the child
    // cannot block on them before it stops.
    waitpid(pid, &raw, WUNTRACED);
    stoppedBeforeKill_ = WIFSTOPPED(raw);
    if (stoppedBeforeKill_) filesWhileStopped_ = FilesInDirectory();
    kill(pid, SIGKILL);
    if (stoppedBeforeKill_) waitpid(pid, &raw, 0);
    outcome.out = ReadAll(out[0]);
    outcome.err = ReadAll(err[0]);
  } else {
    Drain(out[0], err[0], outcome);
    waitpid(pid, &raw, 0);
  }
  close(out[0]);
  close(err[0]);
  outcome.exited = WIFEXITED(raw);
  outcome.status = outcome.exited ? WEXITSTATUS(raw) : -1;
  outcome.killed = WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL;
  if (WIFSIGNALED(raw) && !outcome.killed) outcome.err += "[ended by signal " + std::to_string(WTERMSIG(raw)) + "]";
  return outcome;
}

std::set<std::string> RealFaults::FilesIn(const fs::path& directory) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) names.insert(entry.path().filename().string());
  return names;
}

void RealFaults::ExpectPreviousApplicationAlone(const std::set<std::string>& others) {
  EXPECT_EQ(ReadFile(dir_ / kApplication), kOldApplication);
  std::set<std::string> expected = kImages;
  expected.insert(kApplication);
  expected.insert(others.begin(), others.end());
  EXPECT_EQ(FilesInDirectory(), expected);
}

void RealFaults::ExpectStop(const Outcome& outcome, int code, ErrorPlace where) {
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, code);
  EXPECT_EQ(outcome.err, Message(code, where));
}

}  // namespace talav::faults
