/*
 * Gathers what the SDK logs into one process-wide list that tests then query. The constructor
 * empties the list before it registers OnLog, so a new capture starts without older lines, and the
 * destructor replaces the callback with null. Every access to the list takes the same mutex.
 */
#include "tests/support/LogCapture.h"

namespace KalvoTest
{
namespace
{
std::mutex s_Mutex;
std::vector<LogCapture::Line> s_Lines;
} // namespace

LogCapture::LogCapture()
{
    Clear();
    // The cast drops the signature, so the compiler cannot notice when OnLog's parameters stop
    // matching the log's calls.
    KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&LogCapture::OnLog));
}

LogCapture::~LogCapture()
{
    KalvoSDK::Log::RegisterCallback(nullptr);
}

void LogCapture::OnLog(int severity, const char* text, uint32_t length)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_Lines.push_back(Line{severity, std::string(text, length)});
}

std::vector<LogCapture::Line> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_Lines;
}

size_t LogCapture::Count(const std::string& fragment, int severity) const
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    size_t count = 0;
    for (const auto& line : s_Lines)
    {
        // A negative severity matches every line, and so does an empty fragment.
        if (line.text.find(fragment) != std::string::npos && (severity < 0 || line.severity == severity))
        {
            ++count;
        }
    }
    return count;
}

size_t LogCapture::IndexOf(const std::string& fragment) const
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    for (size_t index = 0; index < s_Lines.size(); ++index)
    {
        if (s_Lines[index].text.find(fragment) != std::string::npos)
        {
            return index;
        }
    }
    return s_Lines.size();
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_Lines.clear();
}
} // namespace KalvoTest
