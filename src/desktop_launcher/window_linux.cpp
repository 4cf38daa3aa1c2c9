#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/error.h"
#include "desktop_launcher/window.h"

namespace desktop_launcher {

namespace {

constexpr const char* DATA_SUBFOLDER = "data";
constexpr const char* CACHE_SUBFOLDER = "cache";
constexpr const char* COOKIES_FILE = "cookies.sqlite";
constexpr const char* NO_TEXT_SELECTION_STYLE = "* { -webkit-user-select: none; user-select: none; }";
constexpr const char* CLOSE_QUESTION = "Do you want to close the viewer?";
constexpr const char* DRI_FOLDER = "/dev/dri";
constexpr std::string_view RENDER_NODE_PREFIX = "renderD";

// Owns one reference to a GObject.
template <typename T>
class GObjectRef {
  public:
    GObjectRef() = default;
    explicit GObjectRef(T* object) : object_(object) {}
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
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
        if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
    }
    T* object_ = nullptr;
};

void start_toolkit() {
    static bool started = false;
    if (started) return;
    // The server formats numbers in the C locale; GTK must not switch the process to the user's.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) {
        throw viewer::Error("Cannot open the viewer window: no graphical display is available.");
    }
    started = true;
}

// Accelerated compositing presents through the GPU's render node. Without one (virtual machines,
// remote and virtual displays) WebKitGTK keeps showing the page's first frame once the page asks for
// compositing, as the charts do; drawing every frame in software keeps the window live there.
bool has_gpu_render_node() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(DRI_FOLDER, error)) {
        if (entry.path().filename().string().starts_with(RENDER_NODE_PREFIX)) return true;
    }
    return false;
}

bool is_web_address(std::string_view uri) {
    return uri.starts_with("http://") || uri.starts_with("https://");
}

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

}  // namespace

struct DesktopWindow::Impl {
    WindowSettings settings;
    GObjectRef<WebKitWebsiteDataManager> profile;
    GObjectRef<WebKitWebContext> context;
    GtkWidget* window = nullptr;    // owned by GTK; null once destroyed
    WebKitWebView* view = nullptr;  // owned by the window

    static void on_destroy(GtkWidget*, gpointer data) {
        static_cast<Impl*>(data)->window = nullptr;
        gtk_main_quit();
    }

    static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
        const auto* self = static_cast<Impl*>(data);
        if (!self->settings.confirm_close) return FALSE;
        GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(widget), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                                   GTK_BUTTONS_YES_NO, "%s", CLOSE_QUESTION);
        const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        return answer == GTK_RESPONSE_YES ? FALSE : TRUE;  // TRUE keeps the window open
    }

    // Links that ask for a new window (target "_blank") open in the default browser.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr && is_web_address(uri)) {
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) g_clear_error(&error);
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
};

DesktopWindow::DesktopWindow(const WindowSettings& settings) : impl_(std::make_unique<Impl>()) {
    start_toolkit();
    Impl& impl = *impl_;
    impl.settings = settings;
    impl.profile = profile_for(settings);
    impl.context = GObjectRef(webkit_web_context_new_with_website_data_manager(impl.profile.get()));

    impl.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(impl.context.get()));
    WebKitSettings* engine = webkit_web_view_get_settings(impl.view);
    webkit_settings_set_enable_developer_extras(engine, settings.developer_tools ? TRUE : FALSE);
    if (!has_gpu_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(engine, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (!settings.text_selection) {
        WebKitUserStyleSheet* style =
            webkit_user_style_sheet_new(NO_TEXT_SELECTION_STYLE, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(impl.view),
                                                    style);
        webkit_user_style_sheet_unref(style);
    }
    g_signal_connect(impl.view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), &impl);

    impl.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(impl.window);
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_default_size(window, settings.width, settings.height);
    GdkGeometry limits{};
    limits.min_width = settings.min_width;
    limits.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, settings.resizable ? TRUE : FALSE);
    gtk_container_add(GTK_CONTAINER(impl.window), GTK_WIDGET(impl.view));
    g_signal_connect(impl.window, "delete-event", G_CALLBACK(Impl::on_delete), &impl);
    g_signal_connect(impl.window, "destroy", G_CALLBACK(Impl::on_destroy), &impl);
}

DesktopWindow::~DesktopWindow() {
    if (impl_ && impl_->window != nullptr) {
        GtkWidget* window = impl_->window;
        g_signal_handlers_disconnect_by_data(window, impl_.get());
        gtk_widget_destroy(window);
    }
}

void DesktopWindow::run() {
    gtk_widget_show_all(impl_->window);
    webkit_web_view_load_uri(impl_->view, impl_->settings.url.c_str());
    gtk_main();
}

}  // namespace desktop_launcher
