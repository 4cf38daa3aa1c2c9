#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_launcher/page_load_recovery.h"

namespace {

using desktop_launcher::MAX_PAGE_LOAD_TRIES;
using desktop_launcher::MAX_PAGE_PROCESS_RELOADS;
using desktop_launcher::PAGE_RELOAD_STEP;
using desktop_launcher::PageLoadRecovery;
using Step = PageLoadRecovery::Step;
using Next = PageLoadRecovery::Next;
using ::testing::HasSubstr;
using ::testing::Not;

// One load as the engine reports it: started, maybe answered, then failed or finished.
Next failing_load(PageLoadRecovery& recovery, bool answered = false) {
    recovery.load_started();
    if (answered) recovery.load_committed();
    const Next next = recovery.load_failed();
    EXPECT_FALSE(recovery.load_finished());
    return next;
}

bool loading(PageLoadRecovery& recovery) {
    recovery.load_started();
    recovery.load_committed();
    return recovery.load_finished();
}

void show_message(PageLoadRecovery& recovery) {
    recovery.showing_message();
    EXPECT_FALSE(loading(recovery));
}

TEST(PageLoadRecovery, FailedLoadsAreTriedAgainWithGrowingPausesThenTheMessageStandsIn) {
    PageLoadRecovery recovery;
    EXPECT_TRUE(recovery.page_pending());
    for (int failure = 1; failure < MAX_PAGE_LOAD_TRIES; ++failure) {
        SCOPED_TRACE(failure);
        // Before and after the answer alike: a stalled load is reported as failed by the window.
        EXPECT_EQ(failing_load(recovery, failure % 2 == 0),
                  (Next{Step::LoadPage, PAGE_RELOAD_STEP * failure}));
        EXPECT_TRUE(recovery.page_pending());
    }
    EXPECT_EQ(failing_load(recovery), Next{Step::ShowMessage});
    show_message(recovery);
    EXPECT_TRUE(recovery.page_pending());

    // "Try again" on the message: a fresh set of tries, and the page once it loads.
    EXPECT_EQ(failing_load(recovery), (Next{Step::LoadPage, PAGE_RELOAD_STEP}));
    EXPECT_TRUE(loading(recovery));
    EXPECT_FALSE(recovery.page_pending());
    // Tries count again from the start after the page was shown.
    EXPECT_EQ(failing_load(recovery), (Next{Step::LoadPage, PAGE_RELOAD_STEP}));
}

TEST(PageLoadRecovery, AShownPageStaysShownUntilAnotherDocumentReplacesIt) {
    PageLoadRecovery recovery;
    ASSERT_TRUE(loading(recovery));
    // A load cancelled before its answer (a newer load, a link that became a download) and a reload that
    // has not been answered yet leave the page in place.
    recovery.load_started();
    recovery.load_cancelled();
    EXPECT_FALSE(recovery.load_finished());
    EXPECT_FALSE(recovery.page_pending());
    recovery.load_started();
    EXPECT_FALSE(recovery.page_pending());
    recovery.load_committed();
    EXPECT_TRUE(recovery.page_pending());
    EXPECT_TRUE(recovery.load_finished());
    EXPECT_FALSE(recovery.page_pending());
}

TEST(PageLoadRecovery, PageIsReloadedAfterItsProcessEndedWithinTheBound) {
    PageLoadRecovery recovery;
    ASSERT_TRUE(loading(recovery));
    for (int ended = 1; ended <= MAX_PAGE_PROCESS_RELOADS; ++ended) {
        SCOPED_TRACE(ended);
        EXPECT_EQ(recovery.page_process_ended(), Next{Step::LoadPage});
        EXPECT_TRUE(recovery.page_pending());
        EXPECT_TRUE(loading(recovery));
    }
    EXPECT_EQ(recovery.page_process_ended(), Next{Step::ShowMessage});
    show_message(recovery);
    EXPECT_TRUE(recovery.page_pending());
    // The message's own load failing leaves nothing more to try.
    recovery.showing_message();
    recovery.load_started();
    EXPECT_EQ(recovery.load_failed(), Next{});
}

TEST(PageLoadRecovery, MessageNamesTheReasonSafelyAndLinksToThePage) {
    const std::string html =
        desktop_launcher::page_failure_html("<b>refused</b> & \"gone\"", "http://127.0.0.1:8050/");
    EXPECT_THAT(html, HasSubstr("The viewer's page could not be shown"));
    EXPECT_THAT(html, HasSubstr("&lt;b&gt;refused&lt;/b&gt; &amp; &quot;gone&quot;"));
    EXPECT_THAT(html, Not(HasSubstr("<b>")));
    EXPECT_THAT(html, HasSubstr(R"(<a href="http://127.0.0.1:8050/">Try again</a>)"));
    EXPECT_THAT(html, Not(HasSubstr("<script")));
}

}  // namespace
