#include <signal.h>

#include "cli/interrupt.h"

namespace cli {
namespace {

void on_interrupt(int) {
    request_interrupt();
    // The next Ctrl+C takes the default action: the process ends at once.
    signal(SIGINT, SIG_DFL);
}

}  // namespace

void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace cli
