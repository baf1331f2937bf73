/*
 * Points descriptor 1 at a file and keeps a duplicate of the old target, which Restore puts back
 * once; m_Saved at -1 makes later calls do nothing.
 */
#include "tests/support/StdoutCapture.h"

#include <cstdio>

#include <unistd.h>

#include <spdlog/spdlog.h>

#include "tests/support/TestSupport.h"

namespace KalvoTest
{
StdoutCapture::StdoutCapture()
    : m_Path(std::filesystem::current_path() / "stdout.txt")
{
    std::fflush(stdout);
    m_Saved = dup(STDOUT_FILENO);
    std::FILE* file = std::fopen(m_Path.c_str(), "w");
    dup2(fileno(file), STDOUT_FILENO);
    std::fclose(file);
}

std::string StdoutCapture::Text()
{
    Restore();
    return ReadFile(m_Path.string());
}

void StdoutCapture::Restore()
{
    if (m_Saved >= 0)
    {
        // Flushed before the swap, or buffered text would miss the file.
        spdlog::default_logger()->flush();
        std::fflush(stdout);
        dup2(m_Saved, STDOUT_FILENO);
        close(m_Saved);
        m_Saved = -1;
    }
}
} // namespace KalvoTest
