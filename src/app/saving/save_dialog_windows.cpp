// The Save As dialog on Windows: the Windows Forms SaveFileDialog in a PowerShell child without a
// console window. The proposed name and the filter reach it only through its environment, never inside
// its command text, so no file name can change what the command does.
#include <windows.h>

#include <cwchar>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/saving/piped_child_windows.h"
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
    std::wstring command = std::wstring(POWERSHELL) +
                           L" -NoProfile -STA -ExecutionPolicy Bypass -Command \"" + DIALOG_COMMAND + L"\"";
    PipedChild child =
        start_piped_child(std::move(command), child_environment(name, filter), CREATE_NO_WINDOW);

    DialogChildResult result;
    std::thread output_reader(read_all, child.output.get(), std::ref(result.output));
    std::thread error_reader(read_all, child.error.get(), std::ref(result.error));
    const DWORD waited = ::WaitForSingleObject(
        child.process.get(), static_cast<DWORD>(std::chrono::milliseconds(SAVE_DIALOG_TIMEOUT).count()));
    if (waited != WAIT_OBJECT_0) ::TerminateProcess(child.process.get(), 1);
    output_reader.join();
    error_reader.join();
    if (waited != WAIT_OBJECT_0) {
        throw viewer::Error("The Save As dialog was not answered within " +
                            std::to_string(SAVE_DIALOG_TIMEOUT.count()) + " seconds.");
    }
    DWORD exit_code = 0;
    ::GetExitCodeProcess(child.process.get(), &exit_code);
    result.exit_status = static_cast<int>(exit_code);
    return result;
}

}  // namespace app
