#include "tests/support/TestSupport.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace KalvoTest
{
namespace
{
std::string s_TempRoot;
}

void SetTempRoot(const std::string& root)
{
    s_TempRoot = root;
}

const std::string& TempRoot()
{
    return s_TempRoot;
}

std::string HomeDir()
{
    return s_TempRoot + "/home";
}

std::string ConfigDir()
{
    return s_TempRoot + "/config";
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        return std::string();
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}
} // namespace KalvoTest
