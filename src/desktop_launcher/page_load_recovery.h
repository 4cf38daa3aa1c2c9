#pragma once

#include <chrono>
#include <string>

namespace desktop_launcher {

// Tries of the window's page before a message stands in for it: the first load and its reloads after
// loads that failed or got no answer in time.
inline constexpr int MAX_PAGE_LOAD_TRIES = 4;
// Reloads after the page's web process ended (crashed, killed, or out of memory) in the window's life.
inline constexpr int MAX_PAGE_PROCESS_RELOADS = 3;
// Pause before the n-th reload of a failed load: n times this, so a busy machine gets time to settle.
inline constexpr std::chrono::milliseconds PAGE_RELOAD_STEP{1000};
// A load that has had no answer from the viewer's server within this time is abandoned and tried again.
inline constexpr std::chrono::seconds PAGE_ANSWER_TIMEOUT{30};

// What the desktop window does about the loads of its page, the same with every web engine, as a
// browser would with a patient user: a load that fails, or gets no answer in time, is tried again a few
// times, a page whose web process ended is reloaded, and once these bounds are spent the window shows
// a message in place of the page. The platform window reports what its engine does and carries out
// the answers; a load the window makes itself is reported like any other.
class PageLoadRecovery {
  public:
    enum class Step { Nothing, LoadPage, ShowMessage };
    struct Next {
        Step step = Step::Nothing;
        std::chrono::milliseconds delay{0};  // before loading the page again
        bool operator==(const Next&) const = default;
    };

    // A load began: the window's own, or one the user asked for (a reload, "Try again" on the
    // message). A load that follows the message gets a fresh set of tries.
    void load_started();
    // The load's answer arrived and its document replaces the one shown.
    void load_committed();
    // The load failed, or had no answer within PAGE_ANSWER_TIMEOUT (the window then stops it).
    Next load_failed();
    // The load was cancelled, by a newer load or by the window itself: nothing to do.
    void load_cancelled();
    // The load ended (after a failure too): true when it has shown the page.
    bool load_finished();
    // The page's web process ended while the window is open: its page is gone.
    Next page_process_ended();
    // The window is about to load its message in place of the page.
    void showing_message();

    // Whether the window shows anything but its loaded page: the page on its way, a page that failed
    // to load, the message, or nothing after the web process ended. A load that has not yet replaced
    // a shown page leaves it shown.
    bool page_pending() const { return !shown_; }

  private:
    int failed_tries_ = 0;
    int process_reloads_ = 0;
    bool shown_ = false;
    bool load_failed_ = false;
    bool message_loading_ = false;
    bool message_shown_ = false;
};

// The window's message in place of a page that could not be shown: a small page of its own (no
// request to the viewer's server), naming `reason`, with a link that tries `page_url` again.
std::string page_failure_html(const std::string& reason, const std::string& page_url);

}  // namespace desktop_launcher
