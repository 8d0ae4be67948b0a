// A stand-in host process for the test that kills it: starts the keep-awake helper against the bus given
// as the first argument, writes the helper's process ID to the file given as the second, and waits.
#include "platform/power/KeepAwakeProcess.h"

#include <fstream>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    orvant::power::SystemdInhibitLauncher launcher({"/usr/bin/systemd-inhibit", argv[1]});
    auto helper = launcher.start("Orvant keep-awake test", "the host keeps the machine awake");
    {
        std::ofstream out(std::string(argv[2]) + ".tmp");
        out << helper->pid() << "\n";
    }
    std::rename((std::string(argv[2]) + ".tmp").c_str(), argv[2]);
    for (;;)
        ::pause();
}
