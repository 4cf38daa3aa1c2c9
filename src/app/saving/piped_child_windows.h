// A child process whose standard output and error come back through two pipes, and which inherits those
// two pipe ends and no other handle of this process (Windows only).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace app {

// Owns one Windows handle.
class WindowsHandle {
  public:
    WindowsHandle() = default;
    explicit WindowsHandle(HANDLE handle) : handle_(handle) {}
    WindowsHandle(WindowsHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    WindowsHandle& operator=(WindowsHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    WindowsHandle(const WindowsHandle&) = delete;
    WindowsHandle& operator=(const WindowsHandle&) = delete;
    ~WindowsHandle() { reset(); }
    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    void reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

struct PipedChild {
    WindowsHandle process;
    WindowsHandle thread;
    WindowsHandle output;  // read end of the child's standard output
    WindowsHandle error;   // read end of the child's standard error
};

// Starts `command` with `environment` (a Unicode environment block) and `creation_flags` added to the
// flags this needs. The child gets no standard input. Two children started at the same time from two
// threads never hold each other's pipes, so each parent sees the end of its child's output when that
// child ends. Throws viewer::Error naming the Windows error when the child cannot start.
PipedChild start_piped_child(std::wstring command, std::vector<wchar_t> environment,
                             DWORD creation_flags = 0);

}  // namespace app
