/*
 * Reads a process's one-letter state from its stat file in /proc.
 */
#include "platform/power/testing/ProcessState.h"

#include <fstream>

namespace orvant::power::testing {

std::string processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The name in parentheses may contain ')' itself, so the last one ends it: `7 (a) b) S 1`
    // gives S.
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? "" : stat.substr(close + 2, 1);
}

} // namespace orvant::power::testing
