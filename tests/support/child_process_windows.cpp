#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/wide_text.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/loopback_socket.h"
#include "support/temp_dir.h"

namespace test_support {

namespace {

constexpr int STILL_RUNNING = -1000;
constexpr auto UNIX_CHILD_CONNECT_TIMEOUT = std::chrono::seconds(30);
constexpr const char* UNIX_PYTHON = "/usr/bin/python3";

// One argument as CommandLineToArgvW reads it back: quoted when needed, backslashes before quotes doubled.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text.push_back(c);
    }
    text.append(backslashes * 2, L'\\');
    text.push_back(L'"');
    return text;
}

std::wstring command_line(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const auto& argument : argv) line += (line.empty() ? L"" : L" ") + quoted(viewer::widen(argument));
    return line;
}

class Handle {
  public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle = nullptr) {
        if (valid()) ::CloseHandle(handle_);
        handle_ = handle;
    }

  private:
    HANDLE handle_;
};

// Wine's own exports exist only under Wine.
bool running_under_wine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The Unix path of a Windows path, through Wine's kernel32.
std::string unix_path(const std::filesystem::path& path) {
    using Convert = char*(CDECL*)(const wchar_t*);
    static const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    const std::wstring absolute = std::filesystem::absolute(path).wstring();
    char* converted = convert != nullptr ? convert(absolute.c_str()) : nullptr;
    if (converted == nullptr) throw std::runtime_error("no Unix path for " + path.string());
    std::string result(converted);
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return result;
}

bool is_windows_absolute_path(const std::string& text) {
    return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
           (text[2] == '\\' || text[2] == '/');
}

// Whether `program` names a Windows executable: a path to one (".exe" may be left out, as
// CreateProcess allows) or a name found on the search path.
bool is_windows_program(const std::string& program) {
    const std::filesystem::path path(viewer::widen(program));
    std::error_code error;
    if (path.has_parent_path()) {
        auto with_extension = path;
        with_extension += L".exe";
        return (path.extension() == L".exe" && std::filesystem::is_regular_file(path, error)) ||
               std::filesystem::is_regular_file(with_extension, error);
    }
    wchar_t found[MAX_PATH];
    return ::SearchPathW(nullptr, path.c_str(), L".exe", MAX_PATH, found, nullptr) != 0;
}

// This process's environment with `extra` added, replacing variables of the same name.
std::vector<wchar_t> environment_block(const std::map<std::string, std::string>& extra) {
    std::vector<wchar_t> block;
    const auto append = [&block](const std::wstring& entry) {
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(L'\0');
    };
    wchar_t* own = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = own; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring text(entry);
        const std::wstring name = text.substr(0, text.find(L'=', 1));
        bool replaced = false;
        for (const auto& [extra_name, value] : extra)
            replaced = replaced || _wcsicmp(viewer::widen(extra_name).c_str(), name.c_str()) == 0;
        if (!replaced) append(text);
    }
    if (own != nullptr) ::FreeEnvironmentStringsW(own);
    for (const auto& [name, value] : extra) append(viewer::widen(name) + L"=" + viewer::widen(value));
    block.push_back(L'\0');
    return block;
}

Handle inheritable_file(const std::filesystem::path& path, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle file(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) throw std::runtime_error("cannot open " + path.string());
    return file;
}

}  // namespace

struct ChildProcess::Native {
    // A Windows program: the process and the job that holds it and everything it starts.
    Handle process;
    Handle job;
    // A program on the Unix side: the connection to its unix_child.py.
    LoopbackSocket guard;
    bool unix_side = false;
};

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           std::map<std::string, std::string> extra_environment,
                           std::filesystem::path working_directory)
    : native_(std::make_unique<Native>()) {
    if (argv.empty()) throw std::runtime_error("no program to start");
    log_folder_ = make_unique_folder("orvala-child-");
    std::vector<wchar_t> environment = environment_block(extra_environment);
    const std::wstring folder = working_directory.empty() ? std::wstring() : working_directory.wstring();

    if (!is_windows_program(argv.front()) && running_under_wine()) {
        // Wine starts Unix programs but hands back no process to wait for; unix_child.py reports instead.
        LoopbackSocket listener;
        if (!listener.bind(0, true)) throw std::runtime_error("cannot listen for a Unix child");
        std::vector<std::string> unix_argv{UNIX_PYTHON,
                                           source_dir().generic_string() + "/tests/support/unix_child.py",
                                           std::to_string(listener.port()),
                                           unix_path(log_folder_),
                                           working_directory.empty() ? "" : unix_path(working_directory),
                                           "--"};
        for (const auto& argument : argv) {
            unix_argv.push_back(is_windows_absolute_path(argument) ? unix_path(argument) : argument);
        }
        std::wstring line = command_line(unix_argv);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                              environment.data(), nullptr, &startup, &started)) {
            throw std::runtime_error("cannot start " + argv.front() + " on the Unix side");
        }
        Handle(started.hProcess).reset();
        Handle(started.hThread).reset();
        native_->guard = listener.accept(UNIX_CHILD_CONNECT_TIMEOUT);
        if (!native_->guard.valid()) throw std::runtime_error("the Unix side did not start " + argv.front());
        native_->unix_side = true;
        return;
    }

    Handle input = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    Handle output = inheritable_file(log_folder_ / "stdout", GENERIC_WRITE, CREATE_ALWAYS);
    Handle error = inheritable_file(log_folder_ / "stderr", GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = error.get();

    native_->job.reset(::CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (native_->job.valid()) {
        ::SetInformationJobObject(native_->job.get(), JobObjectExtendedLimitInformation, &limits,
                                  sizeof limits);
    }
    std::wstring line = command_line(argv);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | CREATE_NO_WINDOW,
                          environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup,
                          &started)) {
        throw std::runtime_error("cannot start " + argv.front() + " (Windows error " +
                                 std::to_string(::GetLastError()) + ")");
    }
    native_->process.reset(started.hProcess);
    if (native_->job.valid()) ::AssignProcessToJobObject(native_->job.get(), started.hProcess);
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    pid_ = static_cast<int>(started.dwProcessId);
}

ChildProcess::~ChildProcess() {
    kill_now();
    native_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(log_folder_, ignored);
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (reaped_) return status_;
    if (native_->unix_side) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (!native_->guard.readable_within(std::max(left, std::chrono::milliseconds(0))))
                return STILL_RUNNING;
            char byte = 0;
            if (native_->guard.receive(&byte, 1) != 1) break;
            line.push_back(byte);
        }
        reaped_ = true;
        status_ = line.empty() ? -9 : std::stoi(line);
        native_->guard.close();
        return status_;
    }
    const DWORD waited = ::WaitForSingleObject(native_->process.get(), static_cast<DWORD>(timeout.count()));
    if (waited != WAIT_OBJECT_0) return STILL_RUNNING;
    DWORD code = 0;
    ::GetExitCodeProcess(native_->process.get(), &code);
    reaped_ = true;
    status_ = static_cast<int>(code);
    return status_;
}

bool ChildProcess::interrupt() { return false; }

void ChildProcess::kill_now() {
    if (!native_ || reaped_) return;
    if (native_->unix_side) {
        native_->guard.send("k", 1);
    } else if (native_->job.valid()) {
        ::TerminateJobObject(native_->job.get(), 1);
    } else if (native_->process.valid()) {
        ::TerminateProcess(native_->process.get(), 1);
    }
    wait(std::chrono::seconds(10));
}

}  // namespace test_support
