#pragma once

#include <memory>

namespace HubraLite
{
namespace Definitions
{
class ErgonomicsStream;

// An engine service that takes every ergonomics stream the coordinator
// publishes, before the application sees it (in the order subscribers were
// added to the callbacks service).
//
// Threads: called on the "Callbacks" thread; a subscriber copies what it keeps
// under its own lock and returns quickly.
class IErgonomicsSubscriber
{
public:
    virtual ~IErgonomicsSubscriber() = default;

    virtual void AddErgonomicsData(std::shared_ptr<ErgonomicsStream> ergonomics) = 0;

protected:
    IErgonomicsSubscriber() = default;
    IErgonomicsSubscriber(const IErgonomicsSubscriber&) = default;
    IErgonomicsSubscriber& operator=(const IErgonomicsSubscriber&) = default;
};
} // namespace Definitions
} // namespace HubraLite
