#pragma once

#include <memory>

namespace HubraLite
{
namespace Definitions
{
class Landscape;

// An engine service that takes every landscape the coordinator publishes,
// before the application sees it. The callbacks service hands each delivered
// landscape to its subscribers in the order they were added.
//
// Threads: called on the "Callbacks" thread; a subscriber keeps the shared
// landscape (or copies of its pieces) under its own lock and returns quickly.
class ILandscapeSubscriber
{
public:
    virtual ~ILandscapeSubscriber() = default;

    virtual void AddLandscapeData(std::shared_ptr<Landscape> landscape) = 0;

protected:
    ILandscapeSubscriber() = default;
    ILandscapeSubscriber(const ILandscapeSubscriber&) = default;
    ILandscapeSubscriber& operator=(const ILandscapeSubscriber&) = default;
};
} // namespace Definitions
} // namespace HubraLite
