// The Save As child on Windows inherits its own pipe ends and nothing else of the viewer.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/saving/piped_child_windows.h"

namespace {

using app::PipedChild;
using app::WindowsHandle;

std::wstring command_interpreter() {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    return L"\"" + std::wstring(folder, length) + L"\\cmd.exe\"";
}

std::string read_to_end(HANDLE pipe) {
    std::string text;
    char block[256];
    DWORD count = 0;
    while (::ReadFile(pipe, block, sizeof block, &count, nullptr) && count > 0) text.append(block, count);
    return text;
}

TEST(PipedChild, OutputAndErrorComeBackThroughTheirPipes) {
    PipedChild child =
        app::start_piped_child(command_interpreter() + L" /c echo saved& echo failed 1>&2", {});
    EXPECT_EQ(read_to_end(child.output.get()).substr(0, 5), "saved");
    EXPECT_EQ(read_to_end(child.error.get()).substr(0, 6), "failed");
    EXPECT_EQ(::WaitForSingleObject(child.process.get(), 30000), WAIT_OBJECT_0);
}

// An inheritable pipe of this process stands for the pipe of a dialog that another thread has just
// started. A child started meanwhile (held suspended, so it keeps whatever it inherited) must not hold its
// write end: once this process closes it, the pipe is broken, and the other save sees its dialog's end.
TEST(PipedChild, ChildDoesNotHoldAnotherChildsPipe) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    WindowsHandle other_read, other_write;
    ASSERT_TRUE(::CreatePipe(other_read.out(), other_write.out(), &inherit, 0));

    PipedChild child = app::start_piped_child(command_interpreter() + L" /c exit 0", {}, CREATE_SUSPENDED);
    other_write.reset();
    DWORD available = 0;
    const BOOL open = ::PeekNamedPipe(other_read.get(), nullptr, 0, nullptr, &available, nullptr);
    const DWORD error = ::GetLastError();
    ::TerminateProcess(child.process.get(), 0);
    EXPECT_FALSE(open) << "the child holds the other pipe's write end";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

}  // namespace
