#pragma once

#include <filesystem>
#include <string>

namespace KalvoTest
{
// Redirects standard output into a file of the working directory for the
// lifetime of the object (or until Text), flushing the engine's logger first.
// The test's thread owns it; one capture at a time per process.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture() { Restore(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the capture and returns what was written meanwhile.
    std::string Text();

private:
    void Restore();

    std::filesystem::path m_Path;
    int m_Saved = -1;
};
} // namespace KalvoTest
