/*
 * Builds the streams of a tick by copying engine results and converting the copies into the
 * session's coordinates. The skeleton builders share one template and the two glove builders
 * another; both set up a ToSession per call and pass it down to the transform helpers. Ergonomics
 * records take a separate path: they are moved in unconverted and deduplicated. Inputs are read
 * through pointers that must not be null, and an empty input gives an empty stream.
 */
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
using ::Math::CoordinateSystem::RotationConverter;

namespace
{
// The session's converter, with its rotations as every frame converts them.
struct ToSession
{
    // Keeps a reference to the converter, so the converter must outlive this object; the stream
    // makers below create one per call and drop it on return.
    explicit ToSession(const Converter& converter) noexcept : converter(converter), rotations(converter) {}

    const Converter& converter;
    // Prepared once from the converter and reused for each rotation of a stream.
    const RotationConverter rotations;
};

// Position, rotation and scale each go through their own conversion, because a change of axes
// affects them differently.
Transform ConvertTransform(const ToSession& to, const Transform& transform)
{
    return Transform(to.converter.ConvertPosition(transform.GetPosition()),
                     to.rotations.Convert(transform.GetRotation()), to.converter.ConvertScale(transform.GetScale()));
}

// Keeps the input order, so an element's index means the same before and after conversion.
std::vector<Transform> ConvertTransforms(const ToSession& to, const std::vector<Transform>& transforms)
{
    std::vector<Transform> converted;
    converted.reserve(transforms.size());
    for (const Transform& transform : transforms)
    {
        converted.push_back(ConvertTransform(to, transform));
    }
    return converted;
}

// One skeleton of a published stream from an output, in the session's
// coordinate system and with the transforms the session asked for.
SkeletonData* ToSkeletonData(const ToSession& to, bool world, const SkeletonOutput& output)
{
    // Sized up front and filled by index, so node i of the result is node i of the output. The new
    // skeleton belongs to the caller, which hands it on to the stream.
    std::vector<SkeletonNode> nodes(output.GetNumberOfNodes());
    for (uint32_t index = 0; index < output.GetNumberOfNodes(); ++index)
    {
        const OutputNode* node = output.GetNode(index);
        nodes[index].SetID(node->GetNodeID());
        nodes[index].SetTransform(ConvertTransform(to, world ? node->GetWorldTransform() : node->GetLocalTransform()));
    }
    return new SkeletonData(output.GetSkeletonID(), std::move(nodes));
}

// A template because callers hold outputs either as plain pointers or in unique_ptr; dereferencing
// the element works for both. The outputs stay with the caller.
template <typename Outputs>
std::shared_ptr<SkeletonStream> MakeSkeletonStream(const Session& session, const Outputs& outputs)
{
    auto stream = std::make_shared<SkeletonStream>(nullptr, Timestamp::DateTimeUTCNow());
    // The converter pointer is dereferenced unchecked, so the session must have one.
    const ToSession to(*session.GetCoordinateConverterToSession());
    const bool world = session.GetUsesWorldCoordinates();
    for (const auto& output : outputs)
    {
        stream->AddSkeletonData(ToSkeletonData(to, world, *output));
    }
    return stream;
}

// A stream with one record per glove that the maker gives one for.
template <typename Stream, typename MakeRecord>
std::shared_ptr<Stream> MakeGloveStream(const Session& session,
                                        const std::vector<Glove*>& gloves,
                                        MakeRecord makeRecord)
{
    const ToSession to(*session.GetCoordinateConverterToSession());
    auto stream = std::make_shared<Stream>();
    for (const Glove* glove : gloves)
    {
        // An empty record means this glove has nothing to offer and is skipped, so the stream can
        // hold fewer records than there are gloves.
        if (auto record = makeRecord(*glove, to))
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
    return MakeSkeletonStream(session, outputs);
}

std::shared_ptr<SkeletonStream> StreamBuilder::BuildSkeletonStream(
    const Session& session, const std::vector<std::unique_ptr<SkeletonOutput>>& outputs)
{
    return MakeSkeletonStream(session, outputs);
}

std::shared_ptr<ErgonomicsStream> StreamBuilder::BuildErgonomicsStream(
    std::vector<std::unique_ptr<ErgonomicsData>> records)
{
    auto stream = std::make_shared<ErgonomicsStream>();
    for (std::unique_ptr<ErgonomicsData>& record : records)
    {
        // A user and a glove may share a number, so both the id and its kind must match. With user
        // 7, glove 7 and a second user 7 coming in, the stream ends as glove 7 followed by the
        // second user 7.
        const auto& held = stream->GetData();
        const auto same = std::find_if(held.begin(), held.end(), [&](const std::unique_ptr<ErgonomicsData>& entry) {
            return entry->GetID() == record->GetID() && entry->IsUserID() == record->IsUserID();
        });
        if (same != held.end())
        {
            // Removal goes by index, worked out while the iterator is still valid. The replacement
            // is appended, so it moves to the end instead of taking the old place.
            stream->RemoveData(static_cast<uint32_t>(same - held.begin()));
        }
        stream->AddData(std::move(record));
    }
    return stream;
}

std::shared_ptr<ExtraDataStream> StreamBuilder::BuildExtraDataStream(const Session& session,
                                                                     const std::vector<Glove*>& gloves)
{
    return MakeGloveStream<ExtraDataStream>(session, gloves, [](const Glove& glove, const ToSession& to) {
        // This first record holds the glove's values before conversion; it is a temporary from
        // which the published, converted one is made under the same id.
        const ExtraData engine(&glove);
        return std::make_unique<ExtraData>(engine.GetID(), ConvertTransforms(to, engine.GetEndpoints()),
                                           to.rotations.Convert(engine.GetWristRotation()));
    });
}

std::shared_ptr<RawDeviceDataStream> StreamBuilder::BuildRawDeviceDataStream(const Session& session,
                                                                             const std::vector<Glove*>& gloves)
{
    return MakeGloveStream<RawDeviceDataStream>(session, gloves, [](const Glove& glove, const ToSession& to) {
        std::unique_ptr<RawDeviceData> record;
        // Checked before any raw data is read from the glove. Other families leave the record
        // empty, which makes the stream maker skip them.
        if (Definitions::IsProfessionalMagneticFamily(glove.GetInfo().GetFamilyType()))
        {
            const RawDeviceData engine(&glove);
            record = std::make_unique<RawDeviceData>(engine.GetID(), ConvertTransforms(to, engine.GetSensorData()),
                                                     to.rotations.Convert(engine.GetRotation()));
        }
        return record;
    });
}
} // namespace Coordinator
} // namespace HubraLite
