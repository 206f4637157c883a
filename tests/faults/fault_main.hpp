// What the fault tests' main found out about the machine.
#pragma once

#include <string>

namespace talav::faults {

// Empty when the tests may mount file systems (in their own namespace);
// otherwise why not.
const std::string& MountRefusal();

}  // namespace talav::faults
