#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "SDKBase/Log.h"

namespace KalvoTest
{
// Collects log lines through the OnLog callback route for the lifetime of the
// object. One capture at a time per process.
class LogCapture
{
public:
    struct Line
    {
        int severity;
        std::string text;
    };

    LogCapture();
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() const;
    // Number of lines whose text contains the fragment (and, when given, of
    // that severity).
    size_t Count(const std::string& fragment, int severity = -1) const;
    bool Contains(const std::string& fragment, int severity = -1) const { return Count(fragment, severity) > 0; }
    // The index of the first line whose text contains the fragment; the number
    // of lines when none does.
    size_t IndexOf(const std::string& fragment) const;
    void Clear();

private:
    static void OnLog(int severity, const char* text, uint32_t length);
};
} // namespace KalvoTest
