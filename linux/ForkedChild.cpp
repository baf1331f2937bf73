#include "linux/ForkedChild.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "linux/CallPlace.h"

namespace KalvoSDK
{
namespace PlatformSpecific
{
namespace
{
// What the library runs now, for the fork handler below; and whether this
// process is a child of a fork made while it ran. Atomics, constant-initialised
// and with nothing to destroy: read at any moment of the process's end.
std::atomic<int64_t> s_ThreadsRunning{0};
std::atomic<int64_t> s_PartsStarted{0};
std::atomic<bool> s_IsForkedChild{false};
std::atomic<ForkedChildLineWriter> s_LineWriter{nullptr};

// Runs in the child of every fork(), on its one thread, before fork() returns
// there: the counts are what they were in the parent at the fork.
void MarkChildOfABusyParent()
{
    if (s_ThreadsRunning.load() > 0 || s_PartsStarted.load() > 0)
    {
        s_IsForkedChild.store(true);
    }
}

// As the library is loaded: before any of its parts or threads can start.
[[maybe_unused]] const bool s_ForksWatched = (pthread_atfork(nullptr, nullptr, &MarkChildOfABusyParent) == 0);

// The whole text to standard error, a piece at a time if need be; nothing
// when it cannot be written.
void WriteToStandardError(const char* text, size_t length) noexcept
{
    while (length > 0)
    {
        const ssize_t written = ::write(STDERR_FILENO, text, length);
        if (written < 0 && errno == EINTR)
        {
            continue;
        }
        if (written <= 0)
        {
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}
} // namespace

bool IsForkedChild() noexcept
{
    return s_IsForkedChild.load(std::memory_order_relaxed);
}

void CountLibraryPartStarted() noexcept
{
    s_PartsStarted.fetch_add(1);
}

void CountLibraryPartStopped() noexcept
{
    s_PartsStarted.fetch_sub(1);
}

void CountLibraryThreadStarting() noexcept
{
    s_ThreadsRunning.fetch_add(1);
}

void CountLibraryThreadEnded() noexcept
{
    s_ThreadsRunning.fetch_sub(1);
}

void SetForkedChildLineWriter(ForkedChildLineWriter writer) noexcept
{
    s_LineWriter.store(writer);
}

void WriteForkedChildRefusal(std::string_view function) noexcept
{
    uint64_t heldBack = 0;
    if (!MayWriteRefusalLine(function, heldBack))
    {
        return;
    }
    // Made on the stack: nothing here takes a lock another thread may hold.
    static constexpr char s_Text[] =
        "Refused: called in a child of fork() made while the library was in use. Such a child may only call the "
        "record initialisers, exec a program or end.";
    char text[sizeof(s_Text) + 48];
    const int length =
        heldBack == 0 ? std::snprintf(text, sizeof(text), "%s", s_Text)
                      : std::snprintf(text, sizeof(text), "%s (%llu similar lines suppressed)", s_Text,
                                      static_cast<unsigned long long>(heldBack));
    if (length <= 0)
    {
        return;
    }
    const std::string_view message(text, std::min(static_cast<size_t>(length), sizeof(text) - 1));
    const ForkedChildLineWriter writer = s_LineWriter.load();
    if (writer != nullptr && writer(function, message))
    {
        return;
    }
    char line[400];
    const int lineLength = std::snprintf(line, sizeof(line), "%.*s - %.*s\n", static_cast<int>(function.size()),
                                         function.data(), static_cast<int>(message.size()), message.data());
    if (lineLength > 0)
    {
        WriteToStandardError(line, std::min(static_cast<size_t>(lineLength), sizeof(line) - 1));
    }
}
} // namespace PlatformSpecific
} // namespace KalvoSDK
