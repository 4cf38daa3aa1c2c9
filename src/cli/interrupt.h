#pragma once

#include <stdexcept>

// Ctrl+C. The first one asks the run to stop at its next safe point: the work in progress is dropped,
// temporary files are removed and nothing half-written is left in the cache or at the output path. A
// second one ends the process at once.
namespace cli {

class Interrupted : public std::runtime_error {
  public:
    Interrupted() : std::runtime_error("interrupted") {}
};

inline constexpr int INTERRUPTED_EXIT_STATUS = 130;  // 128 + SIGINT, as shells report it

void install_interrupt_handler();
bool interrupt_requested();
// Throws Interrupted once a stop was asked for.
void stop_if_interrupted();
// Records a stop request (the platform's handler calls it).
void request_interrupt();

}  // namespace cli
