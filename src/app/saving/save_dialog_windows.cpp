// The Save As dialog on Windows: the Windows Forms SaveFileDialog in a PowerShell child without a
// console window. The proposed name and the filter reach it only through its environment, never inside
// its command text, so no file name can change what the command does.
#include <windows.h>

#include <cwchar>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/saving/save_dialog.h"
#include "common/error.h"
#include "common/wide_text.h"

namespace app {

namespace {

constexpr std::string_view FAILURE_MESSAGE = "Windows could not open the Save As dialog.";
constexpr const wchar_t* POWERSHELL = L"powershell.exe";
// The chosen path travels back as UTF-8, so names outside the console's code page arrive intact.
constexpr const wchar_t* DIALOG_COMMAND =
    L"[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; "
    L"Add-Type -AssemblyName System.Windows.Forms; "
    L"$dialog = New-Object System.Windows.Forms.SaveFileDialog; "
    L"$dialog.FileName = $env:ORVALA_SAVE_NAME; "
    L"$dialog.Filter = $env:ORVALA_SAVE_FILTER; "
    L"$dialog.OverwritePrompt = $true; "
    L"$dialog.AddExtension = $true; "
    L"$downloads = Join-Path $env:USERPROFILE 'Downloads'; "
    L"if (Test-Path -LiteralPath $downloads -PathType Container) { $dialog.InitialDirectory = $downloads }; "
    L"if ($dialog.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) { "
    L"[Console]::Out.Write($dialog.FileName) }";
constexpr DWORD READ_BLOCK = 4096;

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    void reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

[[noreturn]] void fail_start() {
    throw viewer::Error("Cannot start the Save As dialog: Windows error " + std::to_string(::GetLastError()));
}

// A process attribute list naming the only handles a child inherits. `handles` must outlive it.
class HandleListAttribute {
  public:
    HandleListAttribute(HANDLE* handles, std::size_t bytes) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) fail_start();
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, bytes, nullptr,
                                         nullptr)) {
            const DWORD error = ::GetLastError();
            ::DeleteProcThreadAttributeList(list_);
            ::SetLastError(error);
            fail_start();
        }
        initialised_ = true;
    }
    HandleListAttribute(const HandleListAttribute&) = delete;
    HandleListAttribute& operator=(const HandleListAttribute&) = delete;
    ~HandleListAttribute() {
        if (initialised_) ::DeleteProcThreadAttributeList(list_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool initialised_ = false;
};

// A copy of this process's environment block with the two dialog variables set.
std::vector<wchar_t> child_environment(const std::string& name, const std::string& filter) {
    const std::wstring name_entry = L"ORVALA_SAVE_NAME=" + viewer::widen(name);
    const std::wstring filter_entry = L"ORVALA_SAVE_FILTER=" + viewer::widen(filter);
    std::vector<wchar_t> block;
    wchar_t* own = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = own; entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        if (_wcsnicmp(entry, L"ORVALA_SAVE_NAME=", 17) == 0 ||
            _wcsnicmp(entry, L"ORVALA_SAVE_FILTER=", 19) == 0) {
            continue;
        }
        block.insert(block.end(), text.begin(), text.end());
        block.push_back(L'\0');
    }
    if (own != nullptr) ::FreeEnvironmentStringsW(own);
    for (const std::wstring& entry : {name_entry, filter_entry}) {
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

void read_all(HANDLE pipe, std::string& target) {
    char block[READ_BLOCK];
    DWORD count = 0;
    while (::ReadFile(pipe, block, READ_BLOCK, &count, nullptr) && count > 0) target.append(block, count);
}

}  // namespace

std::string_view save_dialog_failure_message() { return FAILURE_MESSAGE; }

DialogChildResult run_save_dialog_child(const std::string& name, const std::string& filter) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle output_read, output_write, error_read, error_write;
    if (!::CreatePipe(output_read.out(), output_write.out(), &inherit, 0) ||
        !::CreatePipe(error_read.out(), error_write.out(), &inherit, 0)) {
        fail_start();
    }
    ::SetHandleInformation(output_read.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(error_read.get(), HANDLE_FLAG_INHERIT, 0);

    // The child inherits its own two pipe ends and nothing else: a dialog started while another is open
    // must not hold the other one's pipes (that save would wait for this dialog to close).
    HANDLE own_handles[] = {output_write.get(), error_write.get()};
    HandleListAttribute handle_list(own_handles, sizeof(own_handles));
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = output_write.get();
    startup.StartupInfo.hStdError = error_write.get();
    startup.lpAttributeList = handle_list.get();
    std::wstring command = std::wstring(POWERSHELL) +
                           L" -NoProfile -STA -ExecutionPolicy Bypass -Command \"" + DIALOG_COMMAND + L"\"";
    std::vector<wchar_t> environment = child_environment(name, filter);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                          environment.data(), nullptr, &startup.StartupInfo, &process)) {
        fail_start();
    }
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    output_write.reset();
    error_write.reset();

    DialogChildResult result;
    std::thread output_reader(read_all, output_read.get(), std::ref(result.output));
    std::thread error_reader(read_all, error_read.get(), std::ref(result.error));
    const DWORD waited = ::WaitForSingleObject(
        process_handle.get(), static_cast<DWORD>(std::chrono::milliseconds(SAVE_DIALOG_TIMEOUT).count()));
    if (waited != WAIT_OBJECT_0) ::TerminateProcess(process_handle.get(), 1);
    output_reader.join();
    error_reader.join();
    if (waited != WAIT_OBJECT_0) {
        throw viewer::Error("The Save As dialog was not answered within " +
                            std::to_string(SAVE_DIALOG_TIMEOUT.count()) + " seconds.");
    }
    DWORD exit_code = 0;
    ::GetExitCodeProcess(process_handle.get(), &exit_code);
    result.exit_status = static_cast<int>(exit_code);
    return result;
}

}  // namespace app
