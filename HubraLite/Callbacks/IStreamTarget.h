#pragma once

#include <memory>

namespace HubraLite
{
namespace Definitions
{
class ErgonomicsStream;
class ExtraDataStream;
class GestureStream;
class Landscape;
class RawDeviceDataStream;
class SkeletonStream;
} // namespace Definitions

// Where the callbacks service delivers the engine's streams: for the
// integrated engine the store of the latest streams (StreamStore), which
// keeps each as the current one of its kind for the queries and calls the
// application's callback.
//
// Threads: the Invoke operations are called on the "Callbacks" thread only,
// one at a time, in publishing order.
class IStreamTarget
{
public:
    virtual ~IStreamTarget() = default;

    virtual void InvokeSkeletonStreamCallback(std::shared_ptr<Definitions::SkeletonStream> stream) = 0;
    virtual void InvokeRawSkeletonStreamCallback(std::shared_ptr<Definitions::SkeletonStream> stream) = 0;
    virtual void InvokeGestureStreamCallback(std::shared_ptr<Definitions::GestureStream> stream) = 0;
    virtual void InvokeExtraDataStreamCallback(std::shared_ptr<Definitions::ExtraDataStream> stream) = 0;
    virtual void InvokeRawDeviceDataStreamCallback(std::shared_ptr<Definitions::RawDeviceDataStream> stream) = 0;
    virtual void InvokeErgonomicsStreamCallback(std::shared_ptr<Definitions::ErgonomicsStream> stream) = 0;
    virtual void InvokeLandscapeStreamCallback(std::shared_ptr<Definitions::Landscape> landscape) = 0;

protected:
    IStreamTarget() = default;
    IStreamTarget(const IStreamTarget&) = default;
    IStreamTarget& operator=(const IStreamTarget&) = default;
};
} // namespace HubraLite
