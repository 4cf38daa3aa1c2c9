#include <windows.h>

#include <atomic>

#include "cli/interrupt.h"

namespace cli {
namespace {

std::atomic<bool> HANDLED_ONCE{false};

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // The next Ctrl+C takes the default action: the process ends at once.
    if (HANDLED_ONCE.exchange(true)) return FALSE;
    request_interrupt();
    return TRUE;
}

}  // namespace

void install_interrupt_handler() { SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace cli
