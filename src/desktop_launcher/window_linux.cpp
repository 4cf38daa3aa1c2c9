/*
 * Runs the desktop window on GTK 3 and WebKitGTK: the constructor builds the window and its web
 * view, and run() shows them, loads the page and stays in the event loop until the window is
 * destroyed. The engine's load signals feed a PageLoadRecovery, whose next step is carried out
 * later from a GLib source. Calls of window.DesktopApi run on worker threads, while their answers
 * and the save dialog come back to the event loop's thread. Impl holds the state the handlers
 * share; its window pointer turns null when the window is gone.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/saving/save_names.h"
#include "common/error.h"
#include "desktop_launcher/desktop_api.h"
#include "desktop_launcher/page_load_recovery.h"
#include "desktop_launcher/window.h"

namespace desktop_launcher {

namespace {

// Names below the storage folder. An existing profile is found again through these names, so
// renaming one starts the user with empty storage.
constexpr const char* DATA_SUBFOLDER = "data";
constexpr const char* CACHE_SUBFOLDER = "cache";
constexpr const char* COOKIES_FILE = "cookies.sqlite";
constexpr const char* NO_TEXT_SELECTION_STYLE = "* { -webkit-user-select: none; user-select: none; }";
constexpr const char* CLOSE_QUESTION = "Do you want to close the viewer?";
constexpr const char* DRI_FOLDER = "/dev/dri";
// Matches entries such as "renderD128"; "card0", a display node, does not count.
constexpr std::string_view RENDER_NODE_PREFIX = "renderD";
// The same name stands in BRIDGE_SCRIPT (messageHandlers.desktopApi) and in the detail of the
// signal connected in the constructor. All three must agree, or page calls reach no handler.
constexpr const char* BRIDGE_HANDLER = "desktopApi";
// window.DesktopApi for the page script: each operation posts its name and arguments to the window and
// returns a promise of the answer (rejected with the failure's message).
constexpr const char* BRIDGE_SCRIPT = R"(
(() => {
    const post = (method, args) =>
        window.webkit.messageHandlers.desktopApi.postMessage({ method, args: args.map((value) => String(value)) });
    window.DesktopApi = Object.freeze({
        save_data_url: (name, dataUrl) => post('save_data_url', [name, dataUrl]),
        save_url: (name, url) => post('save_url', [name, url]),
    });
})();
)";
constexpr const char* SAVE_TITLE = "Save As";
// Test runs under a virtual display only: answers the window's save dialog with this path (a
// folder: the proposed name in it), or "cancel", after ORVALA_SAVE_DIALOG_TEST_DELAY_MS milliseconds.
constexpr const char* TEST_ANSWER_VARIABLE = "ORVALA_SAVE_DIALOG_TEST_ANSWER";
constexpr const char* TEST_DELAY_VARIABLE = "ORVALA_SAVE_DIALOG_TEST_DELAY_MS";
constexpr const char* TEST_CANCEL = "cancel";
constexpr const char* NO_ANSWER_REASON = "the viewer did not answer within 30 seconds";
constexpr const char* PROCESS_ENDED_REASON = "its web process ended unexpectedly";
// Stops the build when the time-out changes, so that the text shown to the user is changed with
// it.
static_assert(PAGE_ANSWER_TIMEOUT == std::chrono::seconds(30), "NO_ANSWER_REASON names the time-out");

// Owns one reference to a GObject.
template <typename T>
class GObjectRef {
  public:
    GObjectRef() = default;
    // Takes over a reference the caller already holds and adds none. A borrowed pointer needs
    // g_object_ref first, as on_bridge_message does for the script context.
    explicit GObjectRef(T* object) : object_(object) {}
    // A copy would give back the same single reference twice.
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
        // Without this check, moving an object onto itself would release the reference it is meant
        // to keep.
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~GObjectRef() { reset(); }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    void reset() noexcept {
        // The member is cleared before the unref, so code that runs while the object is finalized
        // no longer finds it here.
        if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
    }
    T* object_ = nullptr;
};

// Starts GTK once per process; later windows find it running. Must be called before any other GTK
// call, and the locale switch has to come before gtk_init_check, which would otherwise apply the
// user's locale.
void start_toolkit() {
    static bool started = false;
    if (started) return;
    // The server formats numbers in the C locale; GTK must not switch the process to the user's.
    gtk_disable_setlocale();
    // gtk_init_check reports a missing display, where gtk_init would end the process.
    if (!gtk_init_check(nullptr, nullptr)) {
        throw viewer::Error("Cannot open the viewer window: no graphical display is available.");
    }
    // Set only after success, so a start that threw can be tried again.
    started = true;
}

// Accelerated compositing presents through the GPU's render node. Without one (virtual machines,
// remote and virtual displays) WebKitGTK keeps showing the page's first frame once the page asks for
// compositing, as the charts do; drawing every frame in software keeps the window live there.
bool has_gpu_render_node() {
    std::error_code error;
    // With an error_code, a missing folder gives an empty loop instead of an exception, and the
    // answer is then false.
    for (const auto& entry : std::filesystem::directory_iterator(DRI_FOLDER, error)) {
        if (entry.path().filename().string().starts_with(RENDER_NODE_PREFIX)) return true;
    }
    return false;
}

// Compares the start of the address in lower case; "mailto:" or "file:" addresses give false and
// are not handed to the browser.
bool is_web_address(std::string_view uri) {
    return uri.starts_with("http://") || uri.starts_with("https://");
}

// The profile the web context is built on. In private mode it is ephemeral and the storage folder
// is not used at all; otherwise "data", "cache" and the cookie file lie below that folder.
GObjectRef<WebKitWebsiteDataManager> profile_for(const WindowSettings& settings) {
    if (settings.private_mode) return GObjectRef(webkit_website_data_manager_new_ephemeral());
    const auto data = (settings.storage_folder / DATA_SUBFOLDER).string();
    const auto cache = (settings.storage_folder / CACHE_SUBFOLDER).string();
    GObjectRef manager(webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                       "base-cache-directory", cache.c_str(), nullptr));
    // Cookies live in memory unless the engine is given a file for them.
    const auto cookies = (settings.storage_folder / DATA_SUBFOLDER / COOKIES_FILE).string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return manager;
}

std::string environment_text(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Reads a string property of a script object. A missing property or one that is not a string gives
// an empty text. The engine hands over both the value and the text, so each is released here.
std::string js_text(JSCValue* object, const char* property) {
    GObjectRef<JSCValue> value(jsc_value_object_get_property(object, property));
    if (!value || !jsc_value_is_string(value.get())) return {};
    gchar* text = jsc_value_to_string(value.get());
    std::string result(text != nullptr ? text : "");
    g_free(text);
    return result;
}

// Reads an array property as texts, in order. Anything but an array gives an empty list, and items
// of other types are converted as JavaScript converts them to strings.
std::vector<std::string> js_texts(JSCValue* object, const char* property) {
    std::vector<std::string> texts;
    GObjectRef<JSCValue> array(jsc_value_object_get_property(object, property));
    if (!array || !jsc_value_is_array(array.get())) return texts;
    GObjectRef<JSCValue> length(jsc_value_object_get_property(array.get(), "length"));
    const int count = length ? jsc_value_to_int32(length.get()) : 0;
    for (int index = 0; index < count; ++index) {
        GObjectRef<JSCValue> item(
            jsc_value_object_get_property_at_index(array.get(), static_cast<guint>(index)));
        gchar* text = item ? jsc_value_to_string(item.get()) : nullptr;
        // An item without a text still adds an empty one, so the arguments after it keep their
        // positions.
        texts.emplace_back(text != nullptr ? text : "");
        g_free(text);
    }
    return texts;
}

// The user's download folder, or nothing when none is configured or the configured one does not
// exist; the dialog then opens in a folder of its own choice.
std::optional<std::string> downloads_folder() {
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::error_code error;
    if (special != nullptr && std::filesystem::is_directory(special, error)) return std::string(special);
    return std::nullopt;
}

// Lives on the stack of run_save_dialog, which removes the timer that points to it before
// returning.
struct TestAnswer {
    GtkWidget* dialog;
    std::string answer;
};

// Plays the user in the open dialog: cancels it, or sets folder and name and then activates the
// Save button. Runs as a one-shot timer inside the dialog's own event loop.
gboolean give_test_answer(gpointer data) {
    auto* test = static_cast<TestAnswer*>(data);
    if (test->answer == TEST_CANCEL) {
        gtk_dialog_response(GTK_DIALOG(test->dialog), GTK_RESPONSE_CANCEL);
    } else {
        // A folder keeps the proposed name; a file path replaces it.
        std::error_code error;
        const bool folder = std::filesystem::is_directory(test->answer, error);
        // The "-" is a filler that parent_path() strips again: folder "/tmp/out" becomes
        // "/tmp/out/-" and gives "/tmp/out", while file "/tmp/out/a.png" gives the same folder and
        // the name "a.png".
        const std::filesystem::path path =
            folder ? std::filesystem::path(test->answer) / "-" : std::filesystem::path(test->answer);
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(test->dialog), path.parent_path().c_str());
        if (!folder)
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(test->dialog), path.filename().c_str());
        gtk_widget_activate(
            gtk_dialog_get_widget_for_response(GTK_DIALOG(test->dialog), GTK_RESPONSE_ACCEPT));
    }
    return G_SOURCE_REMOVE;
}

// One page call on its way: run on a worker thread, answered on the UI thread.
struct PendingCall {
    DesktopApi* api;
    // Carries a reference of its own, taken in on_bridge_message and given back in answer().
    WebKitScriptMessageReply* reply;
    // Kept alive until the answer is built, because the returned boolean has to be created in a
    // script context.
    GObjectRef<JSCContext> context;
    std::string method;
    std::vector<std::string> arguments;
    bool result = false;
    // Empty means success: answer() chooses between result and rejection by this text alone.
    std::string error;

    // Last stop of a call, run as an idle source on the event loop's thread, where script values
    // may be created. Takes back ownership of the call, so the object and its script context are
    // released here too.
    static gboolean answer(gpointer data) {
        std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
        if (call->error.empty()) {
            GObjectRef<JSCValue> value(
                jsc_value_new_boolean(call->context.get(), call->result ? TRUE : FALSE));
            webkit_script_message_reply_return_value(call->reply, value.get());
        } else {
            webkit_script_message_reply_return_error_message(call->reply, call->error.c_str());
        }
        webkit_script_message_reply_unref(call->reply);
        return G_SOURCE_REMOVE;
    }
};

}  // namespace

struct DesktopWindow::Impl {
    WindowSettings settings;
    GObjectRef<WebKitWebsiteDataManager> profile;
    GObjectRef<WebKitWebContext> context;
    GtkWidget* window = nullptr;    // owned by GTK; null once destroyed
    WebKitWebView* view = nullptr;  // owned by the window
    DesktopApi* api = nullptr;

    PageLoadRecovery recovery;
    // Empty until the first report, so that report goes out whatever the state is.
    std::optional<PageState> reported_state;
    // Both ids are 0 when nothing is pending; a source that fires sets its own id back to 0.
    guint next_step_source = 0;  // the pending reload, or the message to show
    guint answer_timer = 0;      // a load that has had no answer yet
    std::string message_reason;  // why the page could not be shown, for the message

    // Clears the caller's id along with the source. Removing an id that has already ended makes
    // GLib complain, and the number might by then belong to another source.
    static void remove_source(guint& source) {
        if (source != 0) g_source_remove(std::exchange(source, 0));
    }

    // Tells the listener about changes only. Called after each event that may move the recovery's
    // state; for example, a failed load followed by its reload stays OnItsWay throughout and is
    // reported once.
    void report_page_state() {
        const PageState state = recovery.page_pending() ? PageState::OnItsWay : PageState::Shown;
        if (reported_state == state) return;
        reported_state = state;
        if (settings.page_state_changed) settings.page_state_changed(state);
    }

    // Loads start from the event loop, never inside a handler of the engine's own load signals.
    void carry_out(PageLoadRecovery::Next next, std::string reason) {
        // One next step at a time: a newer decision replaces a reload or message still waiting.
        remove_source(next_step_source);
        switch (next.step) {
            case PageLoadRecovery::Step::LoadPage:
                next_step_source =
                    g_timeout_add(static_cast<guint>(next.delay.count()), &Impl::on_reload_due, this);
                break;
            case PageLoadRecovery::Step::ShowMessage:
                // Kept in the window's state because the message is built later, in
                // on_message_due.
                message_reason = std::move(reason);
                next_step_source = g_idle_add(&Impl::on_message_due, this);
                break;
            case PageLoadRecovery::Step::Nothing:
                break;
        }
    }

    static gboolean on_reload_due(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; loading may
        // lead to handlers that call remove_source.
        self->next_step_source = 0;
        webkit_web_view_load_uri(self->view, self->settings.url.c_str());
        return G_SOURCE_REMOVE;
    }

    static gboolean on_message_due(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->next_step_source = 0;
        // Told before the load begins, because the message raises the same load signals as a page
        // and the recovery has to tell the two apart.
        self->recovery.showing_message();
        const std::string html = page_failure_html(self->message_reason, self->settings.url);
        // The message is shown under the page's own address, so the view's address stays the
        // viewer's.
        webkit_web_view_load_alternate_html(self->view, html.c_str(), self->settings.url.c_str(), nullptr);
        return G_SOURCE_REMOVE;
    }

    // The answer timer ran out before the load was committed or ended. Stops the load and goes the
    // way of any failed load, with the time-out as the reason.
    static gboolean on_no_answer(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->answer_timer = 0;
        // Counted as failed first, so that the cancellation that stopping causes is not taken for the
        // end of a load that showed the page.
        const auto next = self->recovery.load_failed();
        webkit_web_view_stop_loading(self->view);
        self->carry_out(next, NO_ANSWER_REASON);
        self->report_page_state();
        return G_SOURCE_REMOVE;
    }

    // Follows a load from start to end. The answer timer runs from the start until the first
    // content is committed: a page that commits after 5 seconds may take any time to finish.
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // The view goes down with the window, and a late signal must not set a new timer after
        // on_destroy has removed them.
        if (self->window == nullptr) return;  // the window is being destroyed
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                self->recovery.load_started();
                remove_source(self->answer_timer);
                self->answer_timer = g_timeout_add_seconds(static_cast<guint>(PAGE_ANSWER_TIMEOUT.count()),
                                                           &Impl::on_no_answer, self);
                break;
            // The timer keeps running, so the 30 seconds cover a whole chain of redirects.
            case WEBKIT_LOAD_REDIRECTED:
                break;
            case WEBKIT_LOAD_COMMITTED:
                remove_source(self->answer_timer);
                self->recovery.load_committed();
                break;
            case WEBKIT_LOAD_FINISHED:
                remove_source(self->answer_timer);
                self->recovery.load_finished();
                break;
        }
        self->report_page_state();
    }

    // TRUE: handled here, so the engine shows no error page of its own.
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->window == nullptr) return FALSE;
        remove_source(self->answer_timer);
        // These errors mean that the load was stopped, turned away by a policy decision or handed
        // to a plugin. None says that the page failed, so no reload is planned for them.
        const bool cancelled =
            g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
            g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
        if (cancelled) {
            self->recovery.load_cancelled();
            return FALSE;
        }
        // The engine's own error text becomes the reason in the message, should the recovery
        // decide to show one.
        self->carry_out(self->recovery.load_failed(), error != nullptr ? error->message : "");
        self->report_page_state();
        return TRUE;
    }

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // An end that the program itself asked for is no crash and needs no reload.
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->window == nullptr) return;
        remove_source(self->answer_timer);
        self->carry_out(self->recovery.page_process_ended(), PROCESS_ENDED_REASON);
        self->report_page_state();
    }

    // A call of window.DesktopApi. The save blocks until the dialog is answered and the file written,
    // so it runs on a thread of its own; the dialog itself comes back to this thread.
    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                                      WebKitScriptMessageReply* reply, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        auto call = std::make_unique<PendingCall>();
        call->api = self->api;
        // The engine's reply object is needed after this handler returns, so it is referenced now.
        call->reply = webkit_script_message_reply_ref(reply);
        call->context = GObjectRef<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))));
        // The script values are read here, before the thread starts; the worker gets plain strings
        // only.
        call->method = js_text(message, "method");
        call->arguments = js_texts(message, "args");
        // Ownership passes from this handler to the thread and then, through g_idle_add, to
        // PendingCall::answer, which deletes the call.
        std::thread([pending = call.release()] {
            try {
                pending->result = pending->api->call(pending->method, pending->arguments);
            } catch (const std::exception& error) {
                pending->error = error.what();
                // An exception without a text would otherwise look like success to answer().
                if (pending->error.empty()) pending->error = "The file could not be saved.";
            }
            g_idle_add(&PendingCall::answer, pending);
        }).detach();
        return TRUE;  // answered later
    }

    // Runs the dialog to its end on the window's thread. gtk_dialog_run keeps an event loop of its
    // own, so timers and answers to the page are served meanwhile. Gives nothing when the dialog
    // is cancelled, closed or yields no file name.
    std::optional<std::filesystem::path> run_save_dialog(const std::string& suggested_name) {
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            SAVE_TITLE, GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
            "_Save", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        const app::SaveFileType type = app::window_dialog_file_type(suggested_name);
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, type.description.c_str());
        // GTK patterns tell upper and lower case apart; this form also lists files such as
        // "CHART.PNG".
        gtk_file_filter_add_pattern(filter, type.pattern == "*.png" ? "*.[pP][nN][gG]" : "*");
        gtk_file_chooser_add_filter(chooser, filter);
        if (const auto folder = downloads_folder())
            gtk_file_chooser_set_current_folder(chooser, folder->c_str());
        gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());

        TestAnswer test{dialog, environment_text(TEST_ANSWER_VARIABLE)};
        guint test_timer = 0;
        if (!test.answer.empty()) {
            // An unset or unreadable delay becomes 0, and the answer then comes as soon as the
            // dialog's loop runs.
            const auto delay =
                static_cast<guint>(std::strtoul(environment_text(TEST_DELAY_VARIABLE).c_str(), nullptr, 10));
            test_timer = g_timeout_add(delay, give_test_answer, &test);
        }
        std::optional<std::filesystem::path> chosen;
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            gchar* file_name = gtk_file_chooser_get_filename(chooser);
            if (file_name != nullptr && *file_name != '\0') chosen = std::filesystem::path(file_name);
            g_free(file_name);
        }
        // Removed by its data instead of its id, since the timer may have fired already. If it has
        // not, it must go before the test object leaves the stack.
        if (test_timer != 0) g_source_remove_by_user_data(&test);
        gtk_widget_destroy(dialog);
        return chosen;
    }

    // The window has been destroyed, by the user or by code. Clears the pointer for the other
    // handlers, drops the timers that would still use the view, and ends gtk_main so that run()
    // returns.
    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->window = nullptr;
        remove_source(self->next_step_source);
        remove_source(self->answer_timer);
        gtk_main_quit();
    }

    // Decides whether a close request goes through. FALSE lets GTK destroy the window, which leads
    // to on_destroy.
    static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
        const auto* self = static_cast<Impl*>(data);
        if (!self->settings.confirm_close) return FALSE;
        GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(widget), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                                   GTK_BUTTONS_YES_NO, "%s", CLOSE_QUESTION);
        const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        // Only an explicit Yes closes; dismissing the question with Escape counts as No.
        return answer == GTK_RESPONSE_YES ? FALSE : TRUE;  // TRUE keeps the window open
    }

    // Links that ask for a new window (target "_blank") open in the default browser.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
        // FALSE leaves the other decisions, such as ordinary navigation, to the engine's defaults.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr && is_web_address(uri)) {
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) g_clear_error(&error);
        }
        // Ignored whether or not a browser was started, so the engine opens no second view.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
};

// Builds from the inside out: profile, context, view, window. The profile belongs to the context
// and cannot be changed on a finished view. The handlers receive the address of the Impl, which
// stays the same for the life of the DesktopWindow.
DesktopWindow::DesktopWindow(const WindowSettings& settings, DesktopApi& api)
    : impl_(std::make_unique<Impl>()) {
    start_toolkit();
    Impl& impl = *impl_;
    impl.settings = settings;
    impl.api = &api;
    impl.profile = profile_for(settings);
    impl.context = GObjectRef(webkit_web_context_new_with_website_data_manager(impl.profile.get()));

    impl.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(impl.context.get()));
    WebKitSettings* engine = webkit_web_view_get_settings(impl.view);
    webkit_settings_set_enable_developer_extras(engine, settings.developer_tools ? TRUE : FALSE);
    if (!has_gpu_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(engine, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (!settings.text_selection) {
        // A user style sheet for all frames, so embedded documents follow the setting too.
        WebKitUserStyleSheet* style =
            webkit_user_style_sheet_new(NO_TEXT_SELECTION_STYLE, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(impl.view),
                                                    style);
        webkit_user_style_sheet_unref(style);
    }
    g_signal_connect(impl.view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), &impl);
    g_signal_connect(impl.view, "load-changed", G_CALLBACK(Impl::on_load_changed), &impl);
    g_signal_connect(impl.view, "load-failed", G_CALLBACK(Impl::on_load_failed), &impl);
    g_signal_connect(impl.view, "web-process-terminated", G_CALLBACK(Impl::on_web_process_terminated), &impl);

    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(impl.view);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, BRIDGE_HANDLER, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::desktopApi",
                     G_CALLBACK(Impl::on_bridge_message), &impl);
    WebKitUserScript* bridge =
        webkit_user_script_new(BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);

    impl.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(impl.window);
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_default_size(window, settings.width, settings.height);
    GdkGeometry limits{};
    limits.min_width = settings.min_width;
    limits.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, settings.resizable ? TRUE : FALSE);
    // The window takes over the view here and destroys it with itself.
    gtk_container_add(GTK_CONTAINER(impl.window), GTK_WIDGET(impl.view));
    g_signal_connect(impl.window, "delete-event", G_CALLBACK(Impl::on_delete), &impl);
    g_signal_connect(impl.window, "destroy", G_CALLBACK(Impl::on_destroy), &impl);
}

// After a normal close the window is already null and little is left to do. Otherwise the window
// was not closed, perhaps because run() was not called, and has to be destroyed here.
DesktopWindow::~DesktopWindow() {
    if (!impl_) return;
    Impl::remove_source(impl_->next_step_source);
    Impl::remove_source(impl_->answer_timer);
    if (impl_->window != nullptr) {
        GtkWidget* window = impl_->window;
        // Cut off before the window is destroyed, so that on_destroy does not call gtk_main_quit
        // without a running loop and no handler works on an Impl that is being torn down.
        g_signal_handlers_disconnect_by_data(impl_->view, impl_.get());
        g_signal_handlers_disconnect_by_data(window, impl_.get());
        gtk_widget_destroy(window);
    }
}

std::optional<std::filesystem::path> DesktopWindow::choose_save_path(const std::string& suggested_name) {
    // Stays on the caller's stack, which is possible because future.get() waits until the lambda
    // has answered.
    struct Request {
        Impl* impl;
        std::string name;
        std::promise<std::optional<std::filesystem::path>> answer;
    } request{impl_.get(), suggested_name, {}};
    auto future = request.answer.get_future();
    // On the window's thread the lambda runs at once and get() finds its answer ready. From a
    // worker it is queued for the event loop, so the worker must not hold anything that loop waits
    // for.
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<Request*>(data);
            try {
                // Closed in the meantime: answered as if the user had cancelled, so the caller is
                // not left waiting.
                if (pending->impl->window == nullptr)
                    pending->answer.set_value(std::nullopt);
                else
                    pending->answer.set_value(pending->impl->run_save_dialog(pending->name));
            } catch (...) {
                // Passed on to the waiting caller, where get() throws it; an exception must not
                // travel through GLib's C code.
                pending->answer.set_exception(std::current_exception());
            }
            return G_SOURCE_REMOVE;
        },
        &request);
    return future.get();
}

// Blocks until on_destroy ends the loop. The first state is reported before the load starts, so
// the listener hears OnItsWay or Shown from the beginning.
void DesktopWindow::run() {
    impl_->report_page_state();
    gtk_widget_show_all(impl_->window);
    webkit_web_view_load_uri(impl_->view, impl_->settings.url.c_str());
    gtk_main();
}

}  // namespace desktop_launcher
