// What a child of fork() knows of the library: marked when one of the
// library's threads ran or a part of it was started at the fork, and in its
// own children; not marked when nothing ran. Its refusal line, without a
// writer, goes straight to standard error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "linux/ForkedChild.h"
#include "linux/PlatformThread.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace PS = KalvoSDK::PlatformSpecific;

// In a child forked here: 1 when it is marked, 0 when not; -1 when the child
// did not end normally.
int MarkOfAChild()
{
    int signalNumber = 0;
    return KalvoTest::RunInChild([] { return PS::IsForkedChild() ? 1 : 0; }, signalNumber);
}

TEST(ForkedChild, MarkedOnlyWhileALibraryThreadRunsOrAPartIsStarted)
{
    ASSERT_FALSE(PS::IsForkedChild());
    EXPECT_EQ(MarkOfAChild(), 0) << "nothing of the library runs";

    // A thread the one start made, until its body returns.
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    std::thread thread;
    std::string reason;
    ASSERT_TRUE(PS::StartThread(
        thread, "Forked test", PS::ThreadRole::Worker,
        [&] {
            running.store(true);
            KalvoTest::WaitUntil([&] { return release.load(); });
        },
        reason))
        << reason;
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return running.load(); }));
    EXPECT_EQ(MarkOfAChild(), 1) << "a library thread runs";
    release.store(true);
    thread.join();
    EXPECT_EQ(MarkOfAChild(), 0) << "the thread has ended";

    // A part between its start and its stop.
    PS::CountLibraryPartStarted();
    EXPECT_EQ(MarkOfAChild(), 1) << "a part is started";
    PS::CountLibraryPartStopped();
    EXPECT_EQ(MarkOfAChild(), 0) << "the part is stopped";
}

TEST(ForkedChild, TheChildOfAMarkedChildIsMarkedToo)
{
    PS::CountLibraryPartStarted();
    int signalNumber = 0;
    const int code = KalvoTest::RunInChild(
        [] {
            if (!PS::IsForkedChild())
            {
                return 2;
            }
            // Nothing of the library runs in the child itself.
            int grandchildSignal = 0;
            return KalvoTest::RunInChild([] { return PS::IsForkedChild() ? 0 : 3; }, grandchildSignal);
        },
        signalNumber);
    PS::CountLibraryPartStopped();
    EXPECT_EQ(code, 0) << "2: the child is not marked, 3: its child is not; signal " << signalNumber;
}

TEST(ForkedChild, WithoutAWriterTheRefusalLineGoesToStandardError)
{
    int lines[2];
    ASSERT_EQ(pipe(lines), 0);
    PS::CountLibraryPartStarted();
    int signalNumber = 0;
    const int code = KalvoTest::RunInChild(
        [&] {
            ::close(lines[0]);
            ::dup2(lines[1], STDERR_FILENO);
            // In the child alone: the writer the library's log installed goes.
            PS::SetForkedChildLineWriter(nullptr);
            PS::WriteForkedChildRefusal("Forked_Call");
            return 0;
        },
        signalNumber);
    PS::CountLibraryPartStopped();
    ::close(lines[1]);
    std::string written;
    char buffer[512];
    ssize_t count = 0;
    while ((count = ::read(lines[0], buffer, sizeof(buffer))) > 0)
    {
        written.append(buffer, static_cast<size_t>(count));
    }
    ::close(lines[0]);
    ASSERT_EQ(code, 0) << "signal " << signalNumber;
    EXPECT_EQ(written.rfind("Forked_Call - Refused: called in a child of fork() made while the library was in use.", 0),
              0u)
        << written;
    EXPECT_EQ(written.back(), '\n');
    EXPECT_EQ(written.find('\n'), written.size() - 1) << "one line";
}
} // namespace
