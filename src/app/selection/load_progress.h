#pragma once

#include <functional>
#include <string>

namespace app {

// How far the selection of one event has come, as the page's progress overlay reads it.
struct LoadProgress {
    int percent = 0;
    std::string stage = "Preparing event";
    bool active = false;
    bool operator==(const LoadProgress&) const = default;
};

// Replaces the record of `event_name`: the percentage loses its fraction and is clamped to 0 … 100.
void set_load_progress(const std::string& event_name, double percent, const std::string& stage,
                       bool active = true);
// The record of `event_name`, or the default record (0, "Preparing event", inactive) when none exists.
LoadProgress load_progress(const std::string& event_name);

// Called with every record written, after it is stored (tests follow a selection step by step with
// it); an empty function removes the observer.
using LoadProgressObserver = std::function<void(const std::string& event_name, const LoadProgress& record)>;
void observe_load_progress(LoadProgressObserver observer);

}  // namespace app
