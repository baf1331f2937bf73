// Test entry point: every test gets a fresh temporary folder as its working
// directory, with HOME and XDG_CONFIG_HOME inside it, so no test ever writes
// into the real home directory or sees what an earlier test of the same
// process wrote. The folders are removed as each test ends; the process's own
// folder at the end. DO_NOT_TRACK is set for the whole process, so the
// engine's telemetry posts nothing unless a test says otherwise.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace KalvoTest
{
void SetTempRoot(const std::string& root);
}

namespace
{
namespace fs = std::filesystem;

// Makes root/{home,config,work}, points HOME and XDG_CONFIG_HOME there and
// enters work; false (with the reason on stderr) when that fails.
bool EnterFreshFolder(const fs::path& root)
{
    std::error_code error;
    for (const char* part : {"home", "config", "work"})
    {
        fs::create_directories(root / part, error);
        if (error)
        {
            std::fprintf(stderr, "cannot create %s: %s\n", (root / part).c_str(), error.message().c_str());
            return false;
        }
    }
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    if (chdir((root / "work").c_str()) != 0)
    {
        std::perror("chdir");
        return false;
    }
    KalvoTest::SetTempRoot(root.string());
    return true;
}

// Gives each test a folder of its own below the process's folder.
//
// Threads: gtest calls it on the main thread between tests; no lock.
class FreshFolderPerTest : public ::testing::EmptyTestEventListener
{
public:
    explicit FreshFolderPerTest(fs::path processRoot) : m_ProcessRoot(std::move(processRoot)) {}

    void OnTestStart(const ::testing::TestInfo& /*test*/) override
    {
        m_TestRoot = m_ProcessRoot / ("test-" + std::to_string(++m_Count));
        if (!EnterFreshFolder(m_TestRoot))
        {
            std::abort();
        }
    }

    void OnTestEnd(const ::testing::TestInfo& /*test*/) override
    {
        std::error_code ignored;
        fs::current_path(m_ProcessRoot, ignored);
        fs::remove_all(m_TestRoot, ignored);
    }

private:
    const fs::path m_ProcessRoot;
    fs::path m_TestRoot;
    unsigned m_Count = 0;
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    std::string pattern = (fs::temp_directory_path() / "kalvo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
    {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path root = fs::canonical(pattern);
    // No engine a test connects posts telemetry reports (to whatever listens
    // on the default endpoint's port): a test of telemetry gives its service
    // an HTTP client and a port of its own.
    setenv("DO_NOT_TRACK", "1", 1);
    // Code that runs before the first test (static set-up) also finds a
    // temporary home.
    if (!EnterFreshFolder(root))
    {
        return 2;
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFolderPerTest(root));

    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    fs::current_path(root.parent_path(), ignored);
    fs::remove_all(root, ignored);
    return result;
}
