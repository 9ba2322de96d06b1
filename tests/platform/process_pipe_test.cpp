// Children with pipes for their standard handles: output and error read back
// through ReadFile (a pipe gives what it holds), the exit code, a child
// ended by TerminateProcess, the pipe's fault, and the window station that
// is not visible without a display.
#include "platform/control/platform_control.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/process.h"
#include "platform/win32/user32.h"

#include <gtest/gtest.h>

#include <string>

namespace process_pipe_test {

namespace {

constexpr DWORD GIVE_UP_MS = 10 * 60 * 1000;

std::string ReadAll(HANDLE pipe) {
    std::string text;
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got)
        text.append(buffer, got);
    return text;
}

// Starts the command line with its output and error on two pipes; the
// parent's read ends in *out and *err.
PROCESS_INFORMATION Start(std::u16string line, HANDLE *out, HANDLE *err) {
    HANDLE outWrite = nullptr, errWrite = nullptr;
    EXPECT_TRUE(CreatePipe(out, &outWrite, nullptr, 0));
    EXPECT_TRUE(CreatePipe(err, &errWrite, nullptr, 0));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION info = {};
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &info));
    // Only the child holds the write ends now: its end ends the reads.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    return info;
}

TEST(ProcessPipeTest, OutputAndErrorComeBackThroughThePipesWithTheExitCode) {
    HANDLE out = nullptr, err = nullptr;
    PROCESS_INFORMATION info =
        Start(u"/bin/sh -c \"printf 'one\\ntwo'; printf 'oops' >&2; exit 3\"", &out, &err);
    EXPECT_EQ(ReadAll(out), "one\ntwo");
    EXPECT_EQ(ReadAll(err), "oops");
    ASSERT_EQ(WaitForSingleObject(info.hProcess, GIVE_UP_MS), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 3u);
    for (HANDLE handle : {out, err, info.hThread, info.hProcess})
        CloseHandle(handle);

    // Without STARTF_USESTDHANDLES nothing reaches the pipes.
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.hStdOutput = write;
    std::u16string line = u"/bin/sh -c \"exit 0\"";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info));
    CloseHandle(write);
    EXPECT_EQ(ReadAll(read), "");
    WaitForSingleObject(info.hProcess, GIVE_UP_MS);
    for (HANDLE handle : {read, info.hThread, info.hProcess})
        CloseHandle(handle);
}

TEST(ProcessPipeTest, ATerminatedChildEndsWithTheGivenCode) {
    HANDLE out = nullptr, err = nullptr;
    PROCESS_INFORMATION info = Start(u"/bin/sh -c \"echo started; exec sleep 600\"", &out, &err);
    char buffer[16];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(out, buffer, sizeof(buffer), &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "started\n");
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), (DWORD)WAIT_TIMEOUT);
    EXPECT_TRUE(TerminateProcess(info.hProcess, 1));
    ASSERT_EQ(WaitForSingleObject(info.hProcess, GIVE_UP_MS), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(ReadAll(out), "");
    for (HANDLE handle : {out, err, info.hThread, info.hProcess})
        CloseHandle(handle);
}

TEST(ProcessPipeTest, ThePipesFaultAndTheHeadlessStation) {
    PlatformFaultSet("CreatePipe", 1);
    HANDLE read = nullptr, write = nullptr;
    EXPECT_FALSE(CreatePipe(&read, &write, nullptr, 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
    PlatformFaultReset();

    USEROBJECTFLAGS flags = {TRUE, TRUE, WSF_VISIBLE};
    DWORD needed = 0;
    ASSERT_TRUE(GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof(flags), &needed));
    EXPECT_EQ(flags.dwFlags & WSF_VISIBLE, 0u);
    EXPECT_EQ(needed, sizeof(flags));
    EXPECT_FALSE(GetUserObjectInformationW(GetProcessWindowStation(), 2, &flags, sizeof(flags), &needed));
}

} // namespace

} // namespace process_pipe_test
