#include "app/saving/piped_child_windows.h"

#include "common/error.h"

namespace app {

namespace {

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

}  // namespace

PipedChild start_piped_child(std::wstring command, std::vector<wchar_t> environment, DWORD creation_flags) {
    // The write ends must be inheritable to reach the child at all; the handle list below keeps every
    // other inheritable handle of this process (another child's pipes among them) out of it.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    PipedChild child;
    WindowsHandle output_write, error_write;
    if (!::CreatePipe(child.output.out(), output_write.out(), &inherit, 0) ||
        !::CreatePipe(child.error.out(), error_write.out(), &inherit, 0)) {
        fail_start();
    }
    ::SetHandleInformation(child.output.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(child.error.get(), HANDLE_FLAG_INHERIT, 0);

    HANDLE own_handles[] = {output_write.get(), error_write.get()};
    HandleListAttribute handle_list(own_handles, sizeof(own_handles));
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = output_write.get();
    startup.StartupInfo.hStdError = error_write.get();
    startup.lpAttributeList = handle_list.get();
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                          creation_flags | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                          environment.data(), nullptr, &startup.StartupInfo, &process)) {
        fail_start();
    }
    child.process = WindowsHandle(process.hProcess);
    child.thread = WindowsHandle(process.hThread);
    return child;
}

}  // namespace app
