#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace KalvoTest
{
// The temporary folder this test process runs in (its working directory), and
// the HOME and XDG_CONFIG_HOME folders inside it.
const std::string& TempRoot();
std::string HomeDir();
std::string ConfigDir();

// Polls the condition until it holds or the timeout passes; returns whether it
// held. Use this instead of sleeping in tests.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Reads a whole file; empty when it cannot be opened.
std::string ReadFile(const std::string& path);
} // namespace KalvoTest
