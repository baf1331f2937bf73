// Every device service of a test executable that links this file (see
// tests/CMakeLists.txt) starts without the built-in bridges (no HID or dongle
// library threads). A test that wants a bridge adds
// it itself, or installs a factory of its own and restores none afterwards.
#include <memory>
#include <vector>

#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"

namespace
{
[[maybe_unused]] const bool s_NoBuiltInBridges = [] {
    HubraLite::Devices::LibraryBridge::SetBuiltInBridgeFactory(
        [] { return std::vector<std::unique_ptr<HubraLite::Devices::LibraryBridge::ILibraryBridge>>(); });
    return true;
}();
} // namespace
