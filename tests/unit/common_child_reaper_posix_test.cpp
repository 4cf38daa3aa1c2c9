// The test programs' children do not outlive a test program that ends without its destructors.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;

// True while `pid` is a process that has not ended (a zombie waiting for its parent has ended).
bool alive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const auto state = text.find(") ");
    return state != std::string::npos && text.compare(state + 2, 1, "Z") != 0;
}

// Where the program of the death test (started by `test_program`) leaves its child's pid.
std::filesystem::path pid_file_of(int test_program) {
    return std::filesystem::temp_directory_path() / ("orvala-reaper-test-" + std::to_string(test_program));
}

TEST(ChildReaperDeathTest, ChildrenOfATestProgramThatAbortsAreEnded) {
    // A fresh program (not a fork of this one), as a crashing test program would be.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto pid_file = pid_file_of(::getpid());
    EXPECT_DEATH(
        {
            test_support::ChildProcess child({"sleep", "300"});
            std::ofstream(pid_file_of(::getppid())) << child.pid();
            std::abort();
        },
        "");
    int pid = 0;
    std::ifstream(pid_file) >> pid;
    std::filesystem::remove(pid_file);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (alive(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    const bool left_running = alive(pid);
    if (left_running) ::kill(pid, SIGKILL);
    EXPECT_FALSE(left_running) << "the child of the aborted program is still running";
}

}  // namespace
