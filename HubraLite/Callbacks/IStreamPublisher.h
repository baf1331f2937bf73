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

// How the coordinator hands its streams on: the callbacks service implements
// it. A publisher of several streams at once passes wake = false and calls
// WakeIfQueued after the last, so that one delivery pass takes them together.
//
// Threads: any thread; each publication takes only the queue's own lock. An
// empty pointer is ignored.
class IStreamPublisher
{
public:
    virtual ~IStreamPublisher() = default;

    virtual void PublishSkeletonStream(std::shared_ptr<Definitions::SkeletonStream> stream, bool wake) = 0;
    virtual void PublishRawSkeletonStream(std::shared_ptr<Definitions::SkeletonStream> stream, bool wake) = 0;
    virtual void PublishErgonomicStream(std::shared_ptr<Definitions::ErgonomicsStream> stream, bool wake) = 0;
    virtual void PublishGestureStream(std::shared_ptr<Definitions::GestureStream> stream, bool wake) = 0;
    virtual void PublishExtraDataStream(std::shared_ptr<Definitions::ExtraDataStream> stream, bool wake) = 0;
    virtual void PublishRawDeviceDataStream(std::shared_ptr<Definitions::RawDeviceDataStream> stream, bool wake) = 0;
    virtual void PublishLandscapeStream(std::shared_ptr<Definitions::Landscape> landscape, bool wake) = 0;

    // Starts a delivery pass when a published stream waits for one.
    virtual void WakeIfQueued() = 0;

protected:
    IStreamPublisher() = default;
    IStreamPublisher(const IStreamPublisher&) = default;
    IStreamPublisher& operator=(const IStreamPublisher&) = default;
};
} // namespace HubraLite
