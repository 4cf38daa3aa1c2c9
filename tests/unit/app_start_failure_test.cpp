#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/startup/start_failure.h"
#include "common/error.h"

namespace {

// Stands for a running server: its destructor would wait for open connections. Here it ends the
// process with its own status, so a run that unwinds through it is told apart from the hard exit.
struct WaitsWhenDestroyed {
    ~WaitsWhenDestroyed() { std::_Exit(3); }
};

TEST(StartFailure, StepResultsPassThrough) {
    EXPECT_EQ(app::run_start_step([] { return std::string("page"); }), "page");
    int calls = 0;
    app::run_start_step([&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(StartFailureDeathTest, FailedStepEndsAtOnceWithItsMessage) {
    struct Case {
        const char* description;
        void (*step)();
        const char* message;
    };
    const Case cases[] = {
        {"an error with a message", [] { throw viewer::Error("The local viewer did not start in time."); },
         "The local viewer did not start in time."},
        {"something that is not a standard exception", [] { throw 42; }, "unexpected internal error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EXIT(
            {
                WaitsWhenDestroyed server;
                app::run_start_step(c.step);
            },
            testing::ExitedWithCode(EXIT_FAILURE), c.message);
    }
}

}  // namespace
