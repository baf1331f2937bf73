#include "HubraLite/Coordinator/StreamBuilder.h"

#include <algorithm>
#include <utility>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Session.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "Math/CoordinateSystem.h"

namespace HubraLite
{
namespace Coordinator
{
using Definitions::ErgonomicsData;
using Definitions::ErgonomicsStream;
using Definitions::ExtraData;
using Definitions::ExtraDataStream;
using Definitions::Glove;
using Definitions::OutputNode;
using Definitions::RawDeviceData;
using Definitions::RawDeviceDataStream;
using Definitions::Session;
using Definitions::SkeletonData;
using Definitions::SkeletonNode;
using Definitions::SkeletonOutput;
using Definitions::SkeletonStream;
using Definitions::Timestamp;
using Definitions::Transform;
using ::Math::CoordinateSystem::Converter;

namespace
{
Transform ConvertTransform(const Converter& converter, const Transform& transform)
{
    return Transform(converter.ConvertPosition(transform.GetPosition()),
                     converter.ConvertRotation(transform.GetRotation()), converter.ConvertScale(transform.GetScale()));
}

std::vector<Transform> ConvertTransforms(const Converter& converter, const std::vector<Transform>& transforms)
{
    std::vector<Transform> converted;
    converted.reserve(transforms.size());
    for (const Transform& transform : transforms)
    {
        converted.push_back(ConvertTransform(converter, transform));
    }
    return converted;
}

// One skeleton of a published stream from an output, in the session's
// coordinate system and with the transforms the session asked for.
SkeletonData* ToSkeletonData(const Session& session, const SkeletonOutput& output)
{
    const Converter& converter = *session.GetCoordinateConverterToSession();
    const bool world = session.GetUsesWorldCoordinates();
    std::vector<SkeletonNode> nodes(output.GetNumberOfNodes());
    for (uint32_t index = 0; index < output.GetNumberOfNodes(); ++index)
    {
        const OutputNode* node = output.GetNode(index);
        nodes[index].SetID(node->GetNodeID());
        nodes[index].SetTransform(
            ConvertTransform(converter, world ? node->GetWorldTransform() : node->GetLocalTransform()));
    }
    return new SkeletonData(output.GetSkeletonID(), nodes);
}

// A stream with one record per glove that the maker gives one for.
template <typename Stream, typename MakeRecord>
std::shared_ptr<Stream> MakeGloveStream(const Session& session,
                                        const std::vector<Glove*>& gloves,
                                        MakeRecord makeRecord)
{
    const Converter& converter = *session.GetCoordinateConverterToSession();
    auto stream = std::make_shared<Stream>();
    for (const Glove* glove : gloves)
    {
        if (auto record = makeRecord(*glove, converter))
        {
            stream->AddData(std::move(record));
        }
    }
    return stream;
}
} // namespace

std::shared_ptr<SkeletonStream> StreamBuilder::BuildSkeletonStream(const Session& session,
                                                                   const std::vector<const SkeletonOutput*>& outputs)
{
    auto stream = std::make_shared<SkeletonStream>(nullptr, Timestamp::DateTimeUTCNow());
    for (const SkeletonOutput* output : outputs)
    {
        stream->AddSkeletonData(ToSkeletonData(session, *output));
    }
    return stream;
}

std::shared_ptr<SkeletonStream> StreamBuilder::BuildSkeletonStream(
    const Session& session, const std::vector<std::unique_ptr<SkeletonOutput>>& outputs)
{
    auto stream = std::make_shared<SkeletonStream>(nullptr, Timestamp::DateTimeUTCNow());
    for (const std::unique_ptr<SkeletonOutput>& output : outputs)
    {
        stream->AddSkeletonData(ToSkeletonData(session, *output));
    }
    return stream;
}

std::shared_ptr<ErgonomicsStream> StreamBuilder::BuildErgonomicsStream(
    std::vector<std::unique_ptr<ErgonomicsData>> records)
{
    auto stream = std::make_shared<ErgonomicsStream>();
    for (std::unique_ptr<ErgonomicsData>& record : records)
    {
        const auto& held = stream->GetData();
        const auto same = std::find_if(held.begin(), held.end(), [&](const std::unique_ptr<ErgonomicsData>& entry) {
            return entry->GetID() == record->GetID() && entry->IsUserID() == record->IsUserID();
        });
        if (same != held.end())
        {
            stream->RemoveData(static_cast<uint32_t>(same - held.begin()));
        }
        stream->AddData(std::move(record));
    }
    return stream;
}

std::shared_ptr<ExtraDataStream> StreamBuilder::BuildExtraDataStream(const Session& session,
                                                                     const std::vector<Glove*>& gloves)
{
    return MakeGloveStream<ExtraDataStream>(session, gloves, [](const Glove& glove, const Converter& converter) {
        const ExtraData engine(&glove);
        return std::make_unique<ExtraData>(engine.GetID(), ConvertTransforms(converter, engine.GetEndpoints()),
                                           converter.ConvertRotation(engine.GetWristRotation()));
    });
}

std::shared_ptr<RawDeviceDataStream> StreamBuilder::BuildRawDeviceDataStream(const Session& session,
                                                                             const std::vector<Glove*>& gloves)
{
    return MakeGloveStream<RawDeviceDataStream>(session, gloves, [](const Glove& glove, const Converter& converter) {
        std::unique_ptr<RawDeviceData> record;
        if (Definitions::IsProfessionalMagneticFamily(glove.GetInfo().GetFamilyType()))
        {
            const RawDeviceData engine(&glove);
            record = std::make_unique<RawDeviceData>(engine.GetID(), ConvertTransforms(converter, engine.GetSensorData()),
                                                     converter.ConvertRotation(engine.GetRotation()));
        }
        return record;
    });
}
} // namespace Coordinator
} // namespace HubraLite
