#pragma once

#include <string>

namespace KalvoSDK
{
namespace PlatformSpecific
{
// Names the calling thread (the system keeps at most 15 characters).
void SetCurrentThreadName(const std::string& name);
// The calling thread's name as the system reports it; empty on failure.
std::string GetCurrentThreadName();
} // namespace PlatformSpecific
} // namespace KalvoSDK
