#pragma once

#include <string>
#include <sys/types.h>

namespace orvant::power::testing {

// The process's state letter in /proc ("S" sleeping, "T" stopped, "Z" zombie), "" when it is gone.
std::string processState(pid_t pid);

} // namespace orvant::power::testing
