/*
 * Runs the desktop window on Win32 and WebView2. The constructor creates the window and asks for
 * the engine, which arrives in two asynchronous steps, on_environment and on_controller, served by
 * the message loop in run(); the second starts the first load. Navigation events feed a
 * PageLoadRecovery, whose next step waits for a window timer. Worker threads hand page answers and
 * dialog requests to the window as messages, so the web view is used on the window's thread. A
 * failure while the engine is starting destroys the window, and run() throws it once the loop has
 * ended.
 */
#include <WebView2.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <windows.h>
#include <wrl.h>

#include <chrono>
#include <exception>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/saving/save_names.h"
#include "common/error.h"
#include "common/wide_text.h"
#include "desktop_launcher/desktop_api.h"
#include "desktop_launcher/page_load_recovery.h"
#include "desktop_launcher/window.h"
#include "web/json_text.h"

using Microsoft::WRL::Callback;
using Microsoft::WRL::ComPtr;

namespace desktop_launcher {

namespace {

constexpr const wchar_t* WINDOW_CLASS = L"OrvalaSendrinViewerWindow";
constexpr const wchar_t* CLOSE_QUESTION = L"Do you want to close the viewer?";
// Runs before the document has a head, so the style is added once the document has been parsed.
constexpr const wchar_t* NO_TEXT_SELECTION_SCRIPT =
    L"document.addEventListener('DOMContentLoaded', () => {"
    L"const style = document.createElement('style');"
    L"style.textContent = '* { -webkit-user-select: none; user-select: none; }';"
    L"document.head.appendChild(style); });";
// The density at which one unit of the settings is one pixel; scaled() and the constructor convert
// from it.
constexpr int DEFAULT_DPI = 96;
// window.DesktopApi for the page script: each call posts {id, method, args} to the window, which
// answers with {id, ok, value} or {id, ok: false, error}; the promise settles with that answer.
constexpr const wchar_t* BRIDGE_SCRIPT =
    LR"(
(() => {
    const pending = new Map();
    let next = 1;
    window.chrome.webview.addEventListener('message', (event) => {
        const answer = event.data || {};
        const call = pending.get(answer.id);
        if (!call) return;
        pending.delete(answer.id);
        if (answer.ok) call.resolve(answer.value);
        else call.reject(new Error(answer.error));
    });
    const post = (method, args) => new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject });
        window.chrome.webview.postMessage({ id, method, args: args.map((value) => String(value)) });
    });
    window.DesktopApi = Object.freeze({
        save_data_url: (name, dataUrl) => post('save_data_url', [name, dataUrl]),
        save_url: (name, url) => post('save_url', [name, url]),
    });
})();
)";
// Posted to the window when a dialog is wanted from another thread; lparam is the request.
constexpr UINT SAVE_DIALOG_MESSAGE = WM_APP + 1;
// Posted when a page call has its answer; lparam is the answer's JSON text (owned by the receiver).
constexpr UINT BRIDGE_ANSWER_MESSAGE = WM_APP + 2;
// Window timers: the pending reload or message of the page, and a load that has had no answer yet.
constexpr UINT_PTR NEXT_STEP_TIMER = 1;
// Both timers belong to the one window, so their ids must differ; procedure() tells them apart by
// id.
constexpr UINT_PTR ANSWER_TIMER = 2;
constexpr const char* NO_ANSWER_REASON = "the viewer did not answer within 30 seconds";
constexpr const char* PROCESS_ENDED_REASON = "its web process ended unexpectedly";
static_assert(PAGE_ANSWER_TIMEOUT == std::chrono::seconds(30), "NO_ANSWER_REASON names the time-out");

// Writes a result the way Windows lists it: E_FAIL becomes "0x80004005". That is 10 characters and
// the end mark, within the 16 of the buffer.
std::string hresult_text(HRESULT result) {
    char buffer[16];
    wsprintfA(buffer, "0x%08lX", static_cast<unsigned long>(result));
    return buffer;
}

// Compares the start of the address in lower case; addresses such as "mailto:" give false and are
// not opened.
bool is_web_address(std::wstring_view uri) {
    return uri.starts_with(L"http://") || uri.starts_with(L"https://");
}

// Frees a text that WebView2 allocated for the caller.
struct CoTaskText {
    LPWSTR text = nullptr;
    CoTaskText() = default;
    // A copy would free the same text twice. An unfilled text is null, which CoTaskMemFree
    // accepts.
    CoTaskText(const CoTaskText&) = delete;
    CoTaskText& operator=(const CoTaskText&) = delete;
    ~CoTaskText() { ::CoTaskMemFree(text); }
};

// Lives on the stack of choose_save_path. The window's thread fills in the promise while the
// caller waits.
struct SaveDialogRequest {
    std::string name;
    std::promise<std::optional<std::filesystem::path>> answer;
};

}  // namespace

struct DesktopWindow::Impl {
    WindowSettings settings;
    HWND window = nullptr;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    // Set by fail() and read by run() after the loop, since the callbacks have no caller to throw
    // to.
    HRESULT failure = S_OK;  // set when the web view could not be created
    DesktopApi* api = nullptr;

    PageLoadRecovery recovery;
    // Empty until the first report, so that report goes out whatever the state is.
    std::optional<PageState> reported_state;
    PageLoadRecovery::Step next_step = PageLoadRecovery::Step::Nothing;  // due when NEXT_STEP_TIMER fires
    std::string message_reason;  // why the page could not be shown, for the message

    // Tells the listener about changes only; events that leave the state as it was are not passed
    // on.
    void report_page_state() {
        const PageState state = recovery.page_pending() ? PageState::OnItsWay : PageState::Shown;
        if (reported_state == state) return;
        reported_state = state;
        if (settings.page_state_changed) settings.page_state_changed(state);
    }

    // Loads start from the window's timer, never inside a handler of the engine's own events.
    void carry_out(PageLoadRecovery::Next next, std::string reason) {
        ::KillTimer(window, NEXT_STEP_TIMER);
        // A newer decision replaces the one still waiting; Nothing leaves no timer behind.
        next_step = next.step;
        if (next.step == PageLoadRecovery::Step::Nothing) return;
        // Kept until the timer fires, as the message is built in take_next_step.
        if (next.step == PageLoadRecovery::Step::ShowMessage) message_reason = std::move(reason);
        // A step without a delay still goes through the timer, at the shortest time Windows
        // allows.
        const auto delay =
            static_cast<UINT>(next.delay.count() > 0 ? next.delay.count() : USER_TIMER_MINIMUM);
        ::SetTimer(window, NEXT_STEP_TIMER, delay, nullptr);
    }

    // Carries out what carry_out planned. A window timer repeats until it is killed, so it is
    // stopped first, or the page would be loaded again and again.
    void take_next_step() {
        ::KillTimer(window, NEXT_STEP_TIMER);
        // Emptied as it is read, so a timer message that was already queued finds nothing left to
        // do.
        const auto step = std::exchange(next_step, PageLoadRecovery::Step::Nothing);
        if (!view) return;
        if (step == PageLoadRecovery::Step::LoadPage) {
            view->Navigate(viewer::widen(settings.url).c_str());
        } else if (step == PageLoadRecovery::Step::ShowMessage) {
            // Told before the load begins, because the message raises the same navigation events
            // as a page.
            recovery.showing_message();
            view->NavigateToString(viewer::widen(page_failure_html(message_reason, settings.url)).c_str());
        }
    }

    // The answer timer ran out before any content came. Stops the load and treats it as failed,
    // with the time-out as the reason.
    void on_no_answer() {
        ::KillTimer(window, ANSWER_TIMER);
        // Counted as failed first, so that the cancellation that stopping causes is not taken for the
        // end of a load that showed the page.
        const auto next = recovery.load_failed();
        if (view) view->Stop();
        carry_out(next, NO_ANSWER_REASON);
        report_page_state();
    }

    // Translates the engine's events into the recovery's terms: starting, first content,
    // completion and loss of the renderer. Must run before the first Navigate, or the start of
    // that load would go unseen.
    void watch_page_loads() {
        view->add_NavigationStarting(
            Callback<ICoreWebView2NavigationStartingEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) -> HRESULT {
                    // Setting the timer under the same id restarts it, so a new navigation gets
                    // its full time. SetTimer takes milliseconds: 30 seconds become 30000.
                    recovery.load_started();
                    ::SetTimer(window, ANSWER_TIMER,
                               static_cast<UINT>(std::chrono::milliseconds(PAGE_ANSWER_TIMEOUT).count()),
                               nullptr);
                    report_page_state();
                    return S_OK;
                })
                .Get(),
            nullptr);
        view->add_ContentLoading(
            Callback<ICoreWebView2ContentLoadingEventHandler>([this](ICoreWebView2*,
                                                                     ICoreWebView2ContentLoadingEventArgs*)
                                                                  -> HRESULT {
                ::KillTimer(window, ANSWER_TIMER);
                // The first content counts as the answer; from here on the page may take as long
                // as it needs to finish.
                recovery.load_committed();
                report_page_state();
                return S_OK;
            }).Get(),
            nullptr);
        view->add_NavigationCompleted(
            Callback<ICoreWebView2NavigationCompletedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
                    ::KillTimer(window, ANSWER_TIMER);
                    BOOL success = FALSE;
                    args->get_IsSuccess(&success);
                    if (!success) {
                        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                        args->get_WebErrorStatus(&status);
                        // Stopped or replaced by another navigation, for instance by view->Stop()
                        // in on_no_answer; no reload is planned for it.
                        if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
                            recovery.load_cancelled();
                        } else {
                            carry_out(recovery.load_failed(),
                                      "the page could not be loaded (WebView2 error status " +
                                          std::to_string(static_cast<int>(status)) + ")");
                        }
                    }
                    // Also called after a failed or cancelled load, so the recovery hears of the
                    // failure first and of the end second.
                    recovery.load_finished();
                    report_page_state();
                    return S_OK;
                })
                .Get(),
            nullptr);
        view->add_ProcessFailed(
            Callback<ICoreWebView2ProcessFailedEventHandler>([this](ICoreWebView2*,
                                                                    ICoreWebView2ProcessFailedEventArgs* args)
                                                                 -> HRESULT {
                // Starts as the kind that is ignored below, so a failed query does not set off a
                // reload.
                COREWEBVIEW2_PROCESS_FAILED_KIND kind =
                    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
                args->get_ProcessFailedKind(&kind);
                // Only the page's own renderer can be replaced by a reload; without the browser
                // process the web view itself is gone.
                if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
                    kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
                    return S_OK;
                }
                ::KillTimer(window, ANSWER_TIMER);
                carry_out(recovery.page_process_ended(), PROCESS_ENDED_REASON);
                report_page_state();
                return S_OK;
            }).Get(),
            nullptr);
    }

    // The common item dialog over the window, with the suggested name unchanged and one file type.
    std::optional<std::filesystem::path> run_save_dialog(const std::string& suggested_name) {
        ComPtr<IFileSaveDialog> dialog;
        HRESULT result =
            ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog));
        if (FAILED(result))
            throw viewer::Error("Cannot open the Save As dialog (" + hresult_text(result) + ").");
        const app::SaveFileType type = app::window_dialog_file_type(suggested_name);
        // Named variables, because the filter holds bare pointers into these texts; temporaries
        // would be gone before SetFileTypes reads them.
        const std::wstring description = viewer::widen(type.description);
        const std::wstring pattern = viewer::widen(type.pattern);
        const COMDLG_FILTERSPEC filter{description.c_str(), pattern.c_str()};
        dialog->SetFileTypes(1, &filter);
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        // Added to the dialog's default options instead of replacing them. Windows then asks
        // before overwriting and accepts only items that have a path in the file system.
        dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM);
        dialog->SetFileName(viewer::widen(suggested_name).c_str());
        result = dialog->Show(window);
        if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
        if (FAILED(result))
            throw viewer::Error("Cannot open the Save As dialog (" + hresult_text(result) + ").");
        ComPtr<IShellItem> item;
        if (FAILED(dialog->GetResult(&item))) return std::nullopt;
        CoTaskText path;
        if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path.text)) || path.text == nullptr ||
            *path.text == L'\0') {
            return std::nullopt;
        }
        return std::filesystem::path(path.text);
    }

    // A call of window.DesktopApi: run on a thread of its own, since it blocks until the dialog is
    // answered and the file written; the answer comes back through the window's message queue.
    void on_bridge_message(const std::string& text) {
        std::thread([this, text] {
            // Starts as a refusal without an id, so an exception at any step leaves a complete
            // answer. With a null id the page finds no waiting call and drops it.
            nlohmann::json answer = {{"id", nullptr}, {"ok", false}};
            try {
                const auto message = nlohmann::json::parse(text);
                // The id is read before the call is made, so a failure in the call still rejects
                // the right promise.
                answer["id"] = message.value("id", nlohmann::json());
                std::vector<std::string> arguments;
                for (const auto& argument : message.value("args", nlohmann::json::array())) {
                    // Strings go through unchanged and other values as their JSON text, so 5
                    // arrives as "5".
                    arguments.push_back(argument.is_string() ? argument.get<std::string>() : argument.dump());
                }
                answer["value"] = api->call(message.value("method", std::string()), arguments);
                answer["ok"] = true;
            } catch (const std::exception& error) {
                answer["error"] = error.what();
            }
            auto* posted = new std::wstring(viewer::widen(web::json_text(answer)));
            // A successful post hands the text to procedure(), which frees it; after a failed one
            // nobody else would, so it is deleted here.
            if (!::PostMessageW(window, BRIDGE_ANSWER_MESSAGE, 0, reinterpret_cast<LPARAM>(posted)))
                delete posted;
        }).detach();
    }
    bool com_started = false;

    // Converts a size from the settings to pixels of the monitor the window is on: 1080 at 144 dpi
    // is 1080 * 144 / 96 = 1620.
    int scaled(int pixels) const {
        const UINT dpi = window != nullptr ? ::GetDpiForWindow(window) : DEFAULT_DPI;
        return ::MulDiv(pixels, static_cast<int>(dpi), DEFAULT_DPI);
    }

    // Stretches the web view over the whole client area. Before the controller exists there is
    // nothing to fit, so on_controller calls this again once it does.
    void fit_view() {
        if (!controller) return;
        RECT bounds{};
        ::GetClientRect(window, &bounds);
        controller->put_Bounds(bounds);
    }

    // Ends the window after a failed engine start. The result is stored first, because
    // DestroyWindow handles WM_DESTROY before it returns; the quit message then ends the loop and
    // run() throws.
    void fail(HRESULT result) {
        failure = result;
        ::DestroyWindow(window);
    }

    // Receives the messages of the window and passes them to its Impl, whose address is kept in
    // the window's user data.
    static LRESULT CALLBACK procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(handle, GWLP_USERDATA));
        if (message == WM_NCCREATE) {
            // CreateWindowExW passes the Impl along as its last argument. The handle is stored
            // here as well, since messages that arrive during creation already need it.
            self = static_cast<Impl*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
            ::SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->window = handle;
        }
        // Some messages, such as the first WM_GETMINMAXINFO, come before WM_NCCREATE and therefore
        // before there is an Impl.
        if (self == nullptr) return ::DefWindowProcW(handle, message, wparam, lparam);
        switch (message) {
            case WM_SIZE:
                self->fit_view();
                return 0;
            case WM_GETMINMAXINFO: {
                auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
                // The limit is worked out anew at each request, so it follows the window to a
                // monitor of another density.
                limits->ptMinTrackSize.x = self->scaled(self->settings.min_width);
                limits->ptMinTrackSize.y = self->scaled(self->settings.min_height);
                return 0;
            }
            case WM_CLOSE:
                if (self->settings.confirm_close &&
                    ::MessageBoxW(handle, CLOSE_QUESTION, viewer::widen(self->settings.title).c_str(),
                                  MB_YESNO | MB_ICONQUESTION) != IDYES) {
                    // Returning without destroying keeps the window open; any answer but Yes ends
                    // here.
                    return 0;
                }
                ::DestroyWindow(handle);
                return 0;
            case SAVE_DIALOG_MESSAGE: {
                auto* request = reinterpret_cast<SaveDialogRequest*>(lparam);
                try {
                    request->answer.set_value(self->run_save_dialog(request->name));
                } catch (...) {
                    // Handed to the waiting caller, where get() throws it, because an exception
                    // must not leave a window procedure.
                    request->answer.set_exception(std::current_exception());
                }
                return 0;
            }
            case WM_TIMER:
                if (wparam == NEXT_STEP_TIMER) {
                    self->take_next_step();
                    return 0;
                }
                if (wparam == ANSWER_TIMER) {
                    self->on_no_answer();
                    return 0;
                }
                return ::DefWindowProcW(handle, message, wparam, lparam);
            case BRIDGE_ANSWER_MESSAGE: {
                // Takes over the text posted by the worker, so it is freed even when there is no
                // view to send it to.
                std::unique_ptr<std::wstring> answer(reinterpret_cast<std::wstring*>(lparam));
                if (self->view) self->view->PostWebMessageAsJson(answer->c_str());
                return 0;
            }
            case WM_DESTROY:
                ::KillTimer(handle, NEXT_STEP_TIMER);
                ::KillTimer(handle, ANSWER_TIMER);
                // Closed while its parent window is still being destroyed. Clearing the handle
                // afterwards tells the destructor and choose_save_path that the window is gone,
                // and the quit message ends the loop in run().
                if (self->controller) self->controller->Close();
                self->window = nullptr;
                ::PostQuitMessage(0);
                return 0;
            default:
                return ::DefWindowProcW(handle, message, wparam, lparam);
        }
    }

    // Second step of the start: the web view exists. Settings, scripts and handlers come before
    // Navigate, since added scripts run only in documents created later. Failures go to fail(),
    // not to the engine, hence S_OK on each path.
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* created) {
        if (FAILED(result) || created == nullptr) {
            fail(FAILED(result) ? result : E_FAIL);
            return S_OK;
        }
        controller = created;
        controller->get_CoreWebView2(&view);
        ComPtr<ICoreWebView2Settings> engine;
        view->get_Settings(&engine);
        engine->put_AreDevToolsEnabled(settings.developer_tools ? TRUE : FALSE);
        if (!settings.text_selection)
            view->AddScriptToExecuteOnDocumentCreated(NO_TEXT_SELECTION_SCRIPT, nullptr);
        view->AddScriptToExecuteOnDocumentCreated(BRIDGE_SCRIPT, nullptr);
        view->add_WebMessageReceived(
            Callback<ICoreWebView2WebMessageReceivedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                    CoTaskText json;
                    if (SUCCEEDED(args->get_WebMessageAsJson(&json.text)) && json.text != nullptr) {
                        // The worker gets a copy of the JSON text, as the engine's own is freed
                        // when this handler ends.
                        on_bridge_message(viewer::narrow(std::wstring_view(json.text)));
                    }
                    return S_OK;
                })
                .Get(),
            nullptr);
        // Links that ask for a new window (target "_blank") open in the default browser.
        view->add_NewWindowRequested(
            Callback<ICoreWebView2NewWindowRequestedEventHandler>(
                [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                    CoTaskText uri;
                    if (SUCCEEDED(args->get_Uri(&uri.text)) && uri.text != nullptr &&
                        is_web_address(uri.text)) {
                        ::ShellExecuteW(nullptr, L"open", uri.text, nullptr, nullptr, SW_SHOWNORMAL);
                    }
                    // Marked as handled for every address, opened or not, so the engine shows no
                    // window of its own.
                    args->put_Handled(TRUE);
                    return S_OK;
                })
                .Get(),
            nullptr);
        watch_page_loads();
        // WM_SIZE messages that came before the controller existed had no effect, so the size is
        // set now.
        fit_view();
        view->Navigate(viewer::widen(settings.url).c_str());
        return S_OK;
    }

    // First step of the start: the engine is running and is asked for a controller in the window.
    // Whichever of the two ways below is taken, the result arrives in on_controller.
    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* created) {
        if (FAILED(result) || created == nullptr) {
            fail(FAILED(result) ? result : E_FAIL);
            return S_OK;
        }
        environment = created;
        auto handler = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [this](HRESULT done, ICoreWebView2Controller* made) { return on_controller(done, made); });
        ComPtr<ICoreWebView2Environment10> with_options;
        ComPtr<ICoreWebView2ControllerOptions> options;
        // Engines without this interface fail the query and take the plain way below, which cannot
        // switch on private mode.
        if (SUCCEEDED(environment.As(&with_options)) &&
            SUCCEEDED(with_options->CreateCoreWebView2ControllerOptions(&options))) {
            options->put_IsInPrivateModeEnabled(settings.private_mode ? TRUE : FALSE);
            const HRESULT started =
                with_options->CreateCoreWebView2ControllerWithOptions(window, options.Get(), handler.Get());
            // The request itself was turned down, so on_controller will not be called and the
            // window has to be ended here.
            if (FAILED(started)) fail(started);
            return S_OK;
        }
        if (settings.private_mode) {
            // An engine too old for private mode would keep the profile: refuse rather than persist.
            fail(E_NOTIMPL);
            return S_OK;
        }
        const HRESULT started = environment->CreateCoreWebView2Controller(window, handler.Get());
        if (FAILED(started)) fail(started);
        return S_OK;
    }
};

// Creates the hidden window and starts the engine. The web view does not exist yet when this
// returns: its callbacks need the message loop, so later failures come out of run() as exceptions.
DesktopWindow::DesktopWindow(const WindowSettings& settings, DesktopApi& api)
    : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.settings = settings;
    impl.api = &api;
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // WebView2 and the file dialog need a single-threaded apartment. If the thread already has
    // another kind, this fails and the window is refused.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) throw viewer::Error("Cannot open the viewer window (COM " + hresult_text(com) + ").");
    impl.com_started = true;

    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = Impl::procedure;
    window_class.hInstance = instance;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.lpszClassName = WINDOW_CLASS;
    ::RegisterClassExW(&window_class);

    DWORD style = WS_OVERLAPPEDWINDOW;
    // Without the maximize box as well, since maximizing would change the size too.
    if (!settings.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    // There is no window to ask for its density yet, so the system's is used: 1500 by 940 at 120
    // dpi becomes 1875 by 1175 pixels.
    const UINT dpi = ::GetDpiForSystem();
    const int width = ::MulDiv(settings.width, static_cast<int>(dpi), DEFAULT_DPI);
    const int height = ::MulDiv(settings.height, static_cast<int>(dpi), DEFAULT_DPI);
    ::CreateWindowExW(0, WINDOW_CLASS, viewer::widen(settings.title).c_str(), style, CW_USEDEFAULT,
                      CW_USEDEFAULT, width, height, nullptr, nullptr, instance, &impl);
    // The handle was stored by procedure() while CreateWindowExW ran, so null means the window was
    // not created.
    if (impl.window == nullptr) {
        throw viewer::Error("Cannot open the viewer window (Windows error " +
                            std::to_string(::GetLastError()) + ").");
    }

    // Used as the engine's data folder; private mode is chosen later, for the controller, in
    // on_environment.
    const std::wstring profile = settings.storage_folder.wstring();
    const HRESULT started = ::CreateCoreWebView2EnvironmentWithOptions(
        nullptr, profile.c_str(), nullptr,
        Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&impl](HRESULT result, ICoreWebView2Environment* created) {
                return impl.on_environment(result, created);
            })
            .Get());
    if (FAILED(started)) {
        throw viewer::Error("Cannot start the WebView2 engine (" + hresult_text(started) +
                            "); is the WebView2 Runtime installed?");
    }
}

// Destroying a window that is still open closes the controller through WM_DESTROY. The COM
// pointers must be released before CoUninitialize, as no COM object may be used after it; the
// members' own destructors would run too late.
DesktopWindow::~DesktopWindow() {
    if (impl_->window != nullptr) ::DestroyWindow(impl_->window);
    impl_->controller.Reset();
    impl_->view.Reset();
    impl_->environment.Reset();
    if (impl_->com_started) ::CoUninitialize();
}

std::optional<std::filesystem::path> DesktopWindow::choose_save_path(const std::string& suggested_name) {
    // Without a window there is no dialog, and the caller sees the same result as after a cancel.
    if (impl_->window == nullptr) return std::nullopt;
    // May stay on the stack, because SendMessageW returns only after the window has dealt with the
    // request.
    SaveDialogRequest request{suggested_name, {}};
    auto answer = request.answer.get_future();
    // SendMessage runs the dialog on the window's thread, directly when called from it.
    ::SendMessageW(impl_->window, SAVE_DIALOG_MESSAGE, 0, reinterpret_cast<LPARAM>(&request));
    return answer.get();
}

// Shows the window and serves messages until it is destroyed. No load is started here: the loop
// delivers the engine's callbacks, and on_controller navigates once the view is ready.
void DesktopWindow::run() {
    impl_->report_page_state();
    ::ShowWindow(impl_->window, SW_SHOWNORMAL);
    ::UpdateWindow(impl_->window);
    MSG message{};
    // GetMessageW gives 0 for the quit message and -1 on an error; both end the loop.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // Tells a window the user closed from one that fail() ended; the first returns normally.
    if (FAILED(impl_->failure)) {
        throw viewer::Error("The viewer window could not show the page (" + hresult_text(impl_->failure) +
                            ").");
    }
}

}  // namespace desktop_launcher
