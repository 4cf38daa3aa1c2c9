// fixture_db: writes a complete, realistic records database for tests and the demo.
#include <chrono>
#include <cstdio>
#include <exception>

#include "database_writer.h"
#include "options.h"

namespace {

// Tells a wrong command line apart from a run that failed, which exits with 1.
constexpr int EXIT_USAGE = 2;

// Any network other than Ran gets the second name, so a new enumerator needs its own case here.
const char* network_name(fixture::Network network) {
    return network == fixture::Network::Ran ? "RAN" : "INGV";
}

void print_summary(const fixture::WrittenDatabase& written, double seconds) {
    for (const fixture::EventPlan& event : written.plan.events) {
        std::printf("event %s %s %s M%.1f %zu stations\n", event.identifier.c_str(),
                    fixture::describe(event.kind), network_name(event.network), event.magnitude,
                    event.stations.size());
    }
    // Megabytes are decimal: 12,345,678 bytes print as 12.3 MB.
    std::printf("wrote %zu files, %.1f MB in %.2f s\n", written.files,
                static_cast<double>(written.bytes) / 1e6, seconds);
}

}  // namespace

int main(int argc, char** argv) {
    fixture::CommandLine command;
    // Parsing has its own try block, so only command line mistakes get the hint about --help and
    // the usage exit code.
    try {
        command = fixture::parse_command_line(argc, argv);
    } catch (const fixture::UsageError& error) {
        std::fprintf(stderr, "fixture_db: %s\nTry 'fixture_db --help'.\n", error.what());
        return EXIT_USAGE;
    }
    if (command.show_help) {
        std::fputs(fixture::usage_text().c_str(), stdout);
        return 0;
    }
    try {
        // The steady clock is not moved by changes of the system time. The summary is printed
        // after the interval is taken and is not part of it.
        const auto start = std::chrono::steady_clock::now();
        const fixture::WrittenDatabase written = fixture::write_database(command.options);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        print_summary(written, elapsed.count());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fixture_db: %s\n", error.what());
        return 1;
    }
}
