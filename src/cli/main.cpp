// orvala-viewer-cli: the viewer's data from the command line, for scripts. Exit status 0 on success,
// 1 when the work failed (with the viewer's own message), 2 for a usage mistake, 130 after Ctrl+C.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/memory_reuse.h"
#include "common/app_paths.h"
#include "common/build_info.h"

namespace {

constexpr const char* PROGRAM = "orvala-viewer-cli";
constexpr int FAILURE = 1;
constexpr int USAGE = 2;

void print_to(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

std::string program_help() {
    std::string text =
        std::string("Usage: ") + PROGRAM +
        " COMMAND [OPTIONS]\n\n"
        "The Orvala Sendrin records from the command line: the viewer's catalogue, disk cache,\n"
        "downloads and ground-motion parameters, for scripts.\n\nCommands:\n";
    // The summaries start in one column, two spaces after the longest name.
    std::size_t widest = 0;
    for (const cli::Command& command : cli::commands())
        widest = std::max(widest, std::string(command.name).size());
    for (const cli::Command& command : cli::commands()) {
        const std::string name = command.name;
        // If the longest name has 10 letters, a 5-letter name gets 7 spaces and the longest gets
        // 2. Since widest covers every name, the unsigned subtraction cannot wrap below zero.
        text += "  " + name + std::string(widest + 2 - name.size(), ' ') + command.summary + "\n";
    }
    text += std::string("\n") + PROGRAM + " COMMAND --help shows a command's options; " + PROGRAM +
            " --version its version.\nThe records database is ORVALA_BASE_URL when set; "
            "ORVALA_SEQUENTIAL_REQUESTS=1 "
            "asks it one thing at a time.\n";
    return text;
}

std::string command_usage(const cli::Command& command) {
    return std::string("Usage: ") + PROGRAM + " " + command.usage + "\n";
}

// Prints to standard error, so a script that captures standard output gets no usage text mixed
// into its data, and returns the status for run to pass on.
int usage_error(const std::string& message, const std::string& usage) {
    print_to(stderr, std::string(PROGRAM) + ": " + message + "\n" + usage);
    return USAGE;
}

// Turns the words after the program name into an exit status. The program's own help and version
// options count only as the first word; whatever follows a command name goes to the parser with
// that command's options.
int run(const std::vector<std::string>& words) {
    if (words.empty()) return usage_error("no command given", program_help());
    const std::string& first = words.front();
    if (first == "--help" || first == "-h" || first == "help") {
        print_to(stdout, program_help());
        return 0;
    }
    if (first == "--version") {
        print_to(stdout, std::string(PROGRAM) + " " + std::string(viewer::LOCAL_VERSION) + "\n");
        return 0;
    }
    const cli::Command* command = cli::find_command(first);
    if (!command) return usage_error("unknown command '" + first + "'", program_help());
    try {
        // The empty case has returned above, so begin() + 1 is valid; a command given alone leaves
        // rest empty.
        const std::vector<std::string> rest(words.begin() + 1, words.end());
        const cli::Arguments arguments = cli::parse_arguments(rest, command->options);
        // Help is answered before the interrupt handler is installed or the cache folder looked
        // up.
        if (arguments.help) {
            print_to(stdout, command_usage(*command) + std::string("\n") + command->summary + ".\n\n" +
                                 command->help);
            return 0;
        }
        // Installed before the command starts, so that Ctrl+C during its work can end in the
        // Interrupted handler below.
        cli::install_interrupt_handler();
        cli::reuse_freed_memory();
        const cli::Context context{viewer::app_paths().cache_root};
        return command->run(arguments, context);
    } catch (const cli::UsageError& error) {
        // The command itself can throw this too: residuals given an event name ends here with
        // status 2 and that command's usage line, not the whole program help. Handlers are tried
        // in order, so the narrower types stand before std::exception.
        return usage_error(error.what(), command_usage(*command));
    } catch (const cli::Interrupted&) {
        print_to(stderr, std::string(PROGRAM) + ": interrupted; nothing half-written was left behind\n");
        return cli::INTERRUPTED_EXIT_STATUS;
    } catch (const std::exception& error) {
        print_to(stderr, std::string(PROGRAM) + " " + first + ": " + error.what() + "\n");
        return FAILURE;
    } catch (...) {
        print_to(stderr,
                 std::string(PROGRAM) + " " + first + ": an unexpected internal error stopped the run\n");
        return FAILURE;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0] is the program itself and is dropped, so the first word run sees is the command.
    const std::vector<std::string> words(argv + 1, argv + argc);
    return run(words);
}
