#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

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

// The names of this process's threads (as /proc shows them), in no order.
std::vector<std::string> ThreadNames();
// Whether one of this process's threads has the name.
bool HasThreadNamed(const std::string& name);

// Reads a whole file; empty when it cannot be opened.
std::string ReadFile(const std::string& path);
} // namespace KalvoTest
