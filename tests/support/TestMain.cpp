// Test entry point: every test process gets a fresh temporary folder as its
// working directory, with HOME and XDG_CONFIG_HOME inside it, so no test ever
// writes into the real home directory. The folder is removed at the end.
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

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    std::string pattern = (std::filesystem::temp_directory_path() / "kalvo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
    {
        std::perror("mkdtemp");
        return 2;
    }
    const std::filesystem::path root = std::filesystem::canonical(pattern);
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "work");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    if (chdir((root / "work").c_str()) != 0)
    {
        std::perror("chdir");
        return 2;
    }
    KalvoTest::SetTempRoot(root.string());

    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::current_path(root.parent_path(), ignored);
    std::filesystem::remove_all(root, ignored);
    return result;
}
