#pragma once

#include <memory>
#include <utility>

#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Definitions
{
// The latest landscape handed to a component, shared with whoever published
// it (a published landscape is never changed).
//
// Threads: any thread sets it (the "Callbacks" thread in the engine), any
// thread reads it; m_Mutex guards the pointer.
class LatestLandscape
{
public:
    // An empty pointer is ignored.
    void Set(std::shared_ptr<Landscape> landscape)
    {
        if (!landscape)
        {
            return;
        }
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        m_Landscape.swap(landscape);
    }

    // Empty before the first landscape.
    std::shared_ptr<Landscape> Get() const
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        return m_Landscape;
    }

private:
    mutable KalvoSDK::Mutex m_Mutex;
    std::shared_ptr<Landscape> m_Landscape;
};
} // namespace Definitions
} // namespace HubraLite
