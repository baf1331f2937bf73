#pragma once

#include <memory>
#include <vector>

namespace HubraLite
{
namespace Definitions
{
class ErgonomicsData;
class ErgonomicsStream;
class ExtraDataStream;
class Glove;
class RawDeviceDataStream;
class Session;
class SkeletonOutput;
class SkeletonStream;
} // namespace Definitions

namespace Coordinator
{
// Turns one coordinator tick's results into the streams it publishes: poses
// and glove data converted into the session's coordinate system (world or
// local transforms as the session asks), one record per id.
//
// Threads: stateless; the coordinator's thread calls it with records it owns.
class StreamBuilder
{
public:
    // One skeleton per output, stamped now.
    static std::shared_ptr<Definitions::SkeletonStream> BuildSkeletonStream(
        const Definitions::Session& session, const std::vector<const Definitions::SkeletonOutput*>& outputs);
    static std::shared_ptr<Definitions::SkeletonStream> BuildSkeletonStream(
        const Definitions::Session& session, const std::vector<std::unique_ptr<Definitions::SkeletonOutput>>& outputs);

    // One record per id and kind of id: a later record replaces the earlier.
    static std::shared_ptr<Definitions::ErgonomicsStream> BuildErgonomicsStream(
        std::vector<std::unique_ptr<Definitions::ErgonomicsData>> records);

    // The extra data (finger tips and wrist) of every glove.
    static std::shared_ptr<Definitions::ExtraDataStream> BuildExtraDataStream(
        const Definitions::Session& session, const std::vector<Definitions::Glove*>& gloves);
    // The raw sensor data of the gloves that have it (the magnetic-sensor pro
    // lines); an empty stream when none has.
    static std::shared_ptr<Definitions::RawDeviceDataStream> BuildRawDeviceDataStream(
        const Definitions::Session& session, const std::vector<Definitions::Glove*>& gloves);
};
} // namespace Coordinator
} // namespace HubraLite
