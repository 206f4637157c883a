// The fault tests run in a mount namespace of their own where the machine
// allows it, so the small and read-only file systems they mount vanish
// with the test process, whatever happens to it.
#include "fault_main.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace talav::faults {
namespace {
std::string mountRefusal = "not tried";
}

const std::string& MountRefusal() { return mountRefusal; }

}  // namespace talav::faults

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (unshare(CLONE_NEWNS) != 0) {
    talav::faults::mountRefusal = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  } else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    talav::faults::mountRefusal = std::string("making mounts private: ") + std::strerror(errno);
  } else {
    talav::faults::mountRefusal.clear();
  }
  return RUN_ALL_TESTS();
}
