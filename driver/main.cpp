// plux: compresses a Sun raster or Targa image losslessly, and restores it.
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fileio/interrupt_cleanup.h"
#include "fileio/posix_host.h"

int main(int argc, char** argv) {
    plux::interrupts::install();
    plux::PosixHost host;
    const std::vector<std::string> args(argv, argv + argc);
    return plux::runPlux(args, host);
}
