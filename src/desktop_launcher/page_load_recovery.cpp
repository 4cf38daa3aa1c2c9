/*
 * Turns reported load events into the next step: load the page again, show a message or do
 * nothing. Two separate counters bound the retries: failed_tries_ starts over once the page shows
 * or a new load follows the message, while process_reloads_ is never reset. showing_message() must
 * precede the message's load, since message_loading_ tells that load's events from the page's.
 */
#include "desktop_launcher/page_load_recovery.h"

#include "web/element.h"

namespace desktop_launcher {

void PageLoadRecovery::load_started() {
    load_failed_ = false;
    if (message_shown_ && !message_loading_) {
        message_shown_ = false;
        failed_tries_ = 0;
    }
}

void PageLoadRecovery::load_committed() { shown_ = false; }

PageLoadRecovery::Next PageLoadRecovery::load_failed() {
    load_failed_ = true;
    if (message_loading_) {
        // Not even the window's own message could be shown: there is nothing left to try.
        message_loading_ = false;
        return {};
    }
    ++failed_tries_;
    // With four tries, the first three failures wait 1, 2 and 3 seconds; the fourth asks for the
    // message.
    if (failed_tries_ < MAX_PAGE_LOAD_TRIES) return {Step::LoadPage, PAGE_RELOAD_STEP * failed_tries_};
    return {Step::ShowMessage};
}

void PageLoadRecovery::load_cancelled() { load_failed_ = true; }

bool PageLoadRecovery::load_finished() {
    // A finish can follow a failure; without this check it would count as a shown page and reset
    // the tries.
    if (load_failed_) return false;
    if (message_loading_) {
        message_loading_ = false;
        message_shown_ = true;
        return false;
    }
    shown_ = true;
    failed_tries_ = 0;
    return true;
}

PageLoadRecovery::Next PageLoadRecovery::page_process_ended() {
    shown_ = false;
    // Otherwise a failure of the coming reload would be taken for the message's and end the
    // retries.
    message_loading_ = false;
    if (process_reloads_ < MAX_PAGE_PROCESS_RELOADS) {
        ++process_reloads_;
        return {Step::LoadPage};
    }
    return {Step::ShowMessage};
}

void PageLoadRecovery::showing_message() { message_loading_ = true; }

std::string page_failure_html(const std::string& reason, const std::string& page_url) {
    return R"(<!doctype html><html><head><meta charset="utf-8"><title>Orvala Sendrin Seismic Viewer</title>
<style>
body { font-family: sans-serif; color: #111827; background: #f8fafc; margin: 0; }
main { max-width: 40rem; margin: 12vh auto; padding: 0 2rem; }
h1 { font-size: 1.4rem; }
a { color: #2563eb; font-weight: bold; }
</style></head><body><main>
<h1>The viewer's page could not be shown</h1>
<p>The viewer is still running, but this window could not load its page: )" +
           web::escape_html(reason) + R"(.</p>
<p><a href=")" +
           web::escape_html(page_url) +
           R"(">Try again</a></p>
<p>If the page still does not appear, close this window and start the viewer again.</p>
</main></body></html>)";
}

}  // namespace desktop_launcher
