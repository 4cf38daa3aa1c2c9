#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <string>
#include <system_error>

#include "app/startup/default_browser.h"
#include "common/error.h"
#include "common/system_message.h"
#include "common/wide_text.h"

namespace app {

namespace {

// ShellExecuteW returns a value above 32 on success, an error code up to 32 otherwise.
constexpr INT_PTR SHELL_EXECUTE_SUCCESS_ABOVE = 32;

// Some shell handlers are COM objects; the shell asks callers to initialise COM on the calling thread.
class ComApartment {
  public:
    ComApartment()
        : initialised_(
              SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (initialised_) ::CoUninitialize();
    }

  private:
    bool initialised_;
};

}  // namespace

void open_in_default_browser(const std::string& url) {
    // The shell runs whatever a path names; only a web address may reach it here.
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
        throw viewer::Error("Cannot open the default browser: '" + url + "' is not a web address.");
    }
    const ComApartment apartment;
    const std::wstring target = viewer::widen(url);
    // The URL is the file to open, never part of a command line, so it cannot start anything else.
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= SHELL_EXECUTE_SUCCESS_ABOVE) {
        const std::string reason = viewer::system_message(static_cast<int>(::GetLastError()));
        throw viewer::Error("Cannot open the default browser: " + reason + ".");
    }
}

}  // namespace app
