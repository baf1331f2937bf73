/*
 * Builds engine-side skeletons, node descriptions and calibration steps, converts them into the
 * public records, and checks both what was written and what was left alone. The target records are
 * filled with marker values before the call, so a field that still holds its marker is known to be
 * unwritten. Small builders derive each value from an index or seed, and the checks compute the
 * same value again to compare. Together the tests fix the return values, the order of writing
 * within a record, and the treatment of null arrays and oversized texts.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/SDKConversion/SkeletonConversion.h"

namespace SkeletonConversionTests
{
namespace
{
namespace Conversion = HubraLite::SDKConversion;
namespace Definitions = HubraLite::Definitions;
using Definitions::ChainType;
using Definitions::FingerJointType;
using Definitions::Side;

// Must differ from every id the tests use, which are 0 to 3 and 100 upwards; otherwise a written
// node could pass for an unwritten one.
constexpr uint32_t s_Untouched = 0xDEADBEEF;

// The components within each part differ, so swapped axes are noticed. Seed 1 gives position (1,
// 2, 3), rotation values 1, 1.1, 1.2, 1.3 and scale (2, 3, 4). The rotation is deliberately usable
// only as plain numbers: it is not of unit length, so a conversion that normalised it would fail
// the comparison.
Definitions::Transform MakeTransform(float seed)
{
    return Definitions::Transform(glm::vec3(seed, seed + 1, seed + 2),
                                  glm::quat(seed, seed + 0.1f, seed + 0.2f, seed + 0.3f),
                                  glm::vec3(seed * 2, seed * 3, seed * 4));
}

// Compares component by component, since the public and the engine transform are different types
// with no common comparison here.
void ExpectTransform(const KalvoTransform& wrapper, const Definitions::Transform& engine)
{
    EXPECT_FLOAT_EQ(wrapper.position.x, engine.GetPosition().x);
    EXPECT_FLOAT_EQ(wrapper.position.y, engine.GetPosition().y);
    EXPECT_FLOAT_EQ(wrapper.position.z, engine.GetPosition().z);
    EXPECT_FLOAT_EQ(wrapper.rotation.w, engine.GetRotation().w);
    EXPECT_FLOAT_EQ(wrapper.rotation.x, engine.GetRotation().x);
    EXPECT_FLOAT_EQ(wrapper.rotation.y, engine.GetRotation().y);
    EXPECT_FLOAT_EQ(wrapper.rotation.z, engine.GetRotation().z);
    EXPECT_FLOAT_EQ(wrapper.scale.x, engine.GetScale().x);
    EXPECT_FLOAT_EQ(wrapper.scale.y, engine.GetScale().y);
    EXPECT_FLOAT_EQ(wrapper.scale.z, engine.GetScale().z);
}

// Skeleton 21 with nodes of ids 100.. and transforms seeded 1..
Definitions::SkeletonData MakeSkeleton(uint32_t nodeCount)
{
    std::vector<Definitions::SkeletonNode> nodes(nodeCount);
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        // Id and seed both follow from the index: node 0 has id 100 and seed 1, node 2 has id 102
        // and seed 3. A node copied to the wrong place therefore shows up in both.
        nodes[i].SetID(100 + i);
        nodes[i].SetTransform(MakeTransform(static_cast<float>(i + 1)));
    }
    return Definitions::SkeletonData(21, nodes);
}

// Public node records marked so that unwritten ones can be told apart.
std::vector<::SkeletonNode> MarkedNodes(size_t count)
{
    std::vector<::SkeletonNode> nodes(count);
    for (::SkeletonNode& node : nodes)
    {
        // Init runs before the marker is set, since it may write the id too.
        SkeletonNode_Init(&node);
        // Only the id carries the marker, so the tests judge whether a node was written by its id
        // alone.
        node.id = s_Untouched;
    }
    return nodes;
}

// Each field gets a marker, unlike in MarkedNodes, because a conversion can stop halfway through
// one of these records. The enum marker 77 is neither a value expected by the tests nor the 0 that
// is written for a bad value.
std::vector<::NodeInfo> MarkedInfos(size_t count)
{
    std::vector<::NodeInfo> infos(count);
    for (::NodeInfo& info : infos)
    {
        info.nodeId = s_Untouched;
        info.parentId = s_Untouched;
        info.chainType = static_cast<::ChainType>(77);
        info.side = static_cast<::Side>(77);
        info.fingerJointType = static_cast<::FingerJointType>(77);
    }
    return infos;
}

TEST(CopySkeletonInfoToWrapper, WritesIdAndNodeCountButNotTheTime)
{
    const Definitions::SkeletonData skeleton = MakeSkeleton(4);

    ::SkeletonInfo info;
    SkeletonInfo_Init(&info);
    // Set after Init and before the conversion, so the later check shows that the caller's time
    // survives the call.
    info.publishTime.time = 555;
    EXPECT_TRUE(Conversion::CopySkeletonInfoToWrapper(skeleton, info));
    EXPECT_EQ(info.id, 21u);
    EXPECT_EQ(info.nodesCount, 4u);
    EXPECT_EQ(info.publishTime.time, 555u);

    ::RawSkeletonInfo raw;
    RawSkeletonInfo_Init(&raw);
    raw.publishTime.time = 666;
    EXPECT_TRUE(Conversion::CopyRawSkeletonInfoToWrapper(skeleton, raw));
    // In the raw record the skeleton's id arrives as the glove id.
    EXPECT_EQ(raw.gloveId, 21u);
    EXPECT_EQ(raw.nodesCount, 4u);
    EXPECT_EQ(raw.publishTime.time, 666u);
}

// The number written is the smaller of the requested count and the skeleton's node count. The
// result is false when the request could not be met in full, even though the available nodes have
// been copied by then.
TEST(CopySkeletonNodesToWrapper, WritesNoMoreThanTheCountOrTheSkeletonHolds)
{
    struct Case
    {
        uint32_t skeletonNodes;
        uint32_t count;
        bool result;
        // How many records at the front of the array should be filled; those behind them must keep
        // their marker.
        uint32_t written;
    };
    const Case cases[] = {
        {3, 3, true, 3},  // what the queries ask for
        {3, 2, true, 2},  // only the first count nodes
        {2, 4, false, 2}, // the array is larger than the skeleton
        {0, 0, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.skeletonNodes << " nodes, count " << c.count);
        const Definitions::SkeletonData skeleton = MakeSkeleton(c.skeletonNodes);
        // One record more than count, to catch a write past the caller's count.
        std::vector<::SkeletonNode> nodes = MarkedNodes(c.count + 1);
        // With 2 nodes and a count of 4, this returns false, yet the first two records are filled.
        // A caller must not read false as "nothing was written".
        EXPECT_EQ(Conversion::CopySkeletonNodesToWrapper(skeleton, nodes.data(), c.count), c.result);
        for (uint32_t i = 0; i < c.written; ++i)
        {
            EXPECT_EQ(nodes[i].id, 100 + i);
            ExpectTransform(nodes[i].transform, MakeTransform(static_cast<float>(i + 1)));
        }
        // Covers the spare record too. With 3 nodes and a count of 2 the array has three records,
        // and index 2 must still hold the marker.
        for (size_t i = c.written; i < nodes.size(); ++i)
        {
            EXPECT_EQ(nodes[i].id, s_Untouched);
        }
    }
}

// A count of zero succeeds without needing an array, even for a skeleton that has nodes. The null
// check must therefore not refuse before the count is considered.
TEST(CopySkeletonNodesToWrapper, NullArrayIsRefusedUnlessNothingIsAsked)
{
    const Definitions::SkeletonData skeleton = MakeSkeleton(2);
    EXPECT_FALSE(Conversion::CopySkeletonNodesToWrapper(skeleton, nullptr, 2));
    EXPECT_TRUE(Conversion::CopySkeletonNodesToWrapper(skeleton, nullptr, 0));
}

TEST(CopyRawSkeletonNodeInfoToWrapper, CopiesEveryDescriptionInOrder)
{
    Definitions::RawSkeletonInfo raw;
    raw.SetGloveID(9);
    raw.AddNodeInfo(Definitions::NodeInfo(0, 0, ChainType::Invalid, Side::Invalid, FingerJointType::None));
    raw.AddNodeInfo(Definitions::NodeInfo(1, 0, ChainType::Hand, Side::Right, FingerJointType::None));
    // The last value of each table.
    raw.AddNodeInfo(Definitions::NodeInfo(2, 1, ChainType::Toe, Side::Centre, FingerJointType::Tip));

    // The conversion takes no count and writes one record per description, so the caller must
    // provide enough room. The fourth record is there to show a write past the third.
    std::vector<::NodeInfo> infos = MarkedInfos(4);
    EXPECT_TRUE(Conversion::CopyRawSkeletonNodeInfoToWrapper(raw, infos.data()));
    // The public values are spelled out as numbers, not enumerators, so that renumbering either
    // enum is noticed. Hand is 13, Toe is 15, Right is 2, Centre is 3 and Tip is 5.
    const struct
    {
        uint32_t node, parent;
        int chain, side, joint;
    } expected[] = {{0, 0, 0, 0, 0}, {1, 0, 13, 2, 0}, {2, 1, 15, 3, 5}};
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(infos[i].nodeId, expected[i].node);
        EXPECT_EQ(infos[i].parentId, expected[i].parent);
        EXPECT_EQ(static_cast<int>(infos[i].chainType), expected[i].chain);
        EXPECT_EQ(static_cast<int>(infos[i].side), expected[i].side);
        EXPECT_EQ(static_cast<int>(infos[i].fingerJointType), expected[i].joint);
    }
    EXPECT_EQ(infos[3].nodeId, s_Untouched);
}

// Three descriptions are converted with one bad field in the middle one, and the bad field moves
// from chain to side to joint. This pins the order of writing: node id, parent id, chain type,
// side, finger joint.
TEST(CopyRawSkeletonNodeInfoToWrapper, FirstValueOutsideItsTableWritesZeroAndStops)
{
    enum class Field
    {
        Chain,
        Side,
        Joint,
    };
    for (const Field bad : {Field::Chain, Field::Side, Field::Joint})
    {
        SCOPED_TRACE(static_cast<int>(bad));
        Definitions::RawSkeletonInfo raw;
        raw.AddNodeInfo(Definitions::NodeInfo(1, 1, ChainType::Hand, Side::Left, FingerJointType::None));
        // The bad numbers 16, 4 and 6 are each one above the last table values 15, 3 and 5, so
        // they test the exact upper edge.
        raw.AddNodeInfo(Definitions::NodeInfo(
            2, 1, bad == Field::Chain ? static_cast<ChainType>(16) : ChainType::FingerIndex,
            bad == Field::Side ? static_cast<Side>(4) : Side::Left,
            bad == Field::Joint ? static_cast<FingerJointType>(6) : FingerJointType::Proximal));
        raw.AddNodeInfo(Definitions::NodeInfo(3, 2, ChainType::FingerIndex, Side::Left, FingerJointType::Tip));

        std::vector<::NodeInfo> infos = MarkedInfos(3);
        EXPECT_FALSE(Conversion::CopyRawSkeletonNodeInfoToWrapper(raw, infos.data()));

        // The node before is complete.
        EXPECT_EQ(infos[0].nodeId, 1u);
        EXPECT_EQ(static_cast<int>(infos[0].chainType), 13);
        // The failing node: ids and fields before the bad one written, the
        // bad one 0, the later ones as they were.
        const ::NodeInfo& failed = infos[1];
        EXPECT_EQ(failed.nodeId, 2u);
        EXPECT_EQ(failed.parentId, 1u);
        EXPECT_EQ(static_cast<int>(failed.chainType), bad == Field::Chain ? 0 : 6);
        // If the side is bad it becomes 0. If the chain was bad the conversion stopped earlier, so
        // the marker 77 remains. If only the joint is bad, the side was already written as Left,
        // which is 1.
        EXPECT_EQ(static_cast<int>(failed.side), bad == Field::Side ? 0 : bad == Field::Chain ? 77 : 1);
        // The joint comes last, so it is 0 when it is the bad field and untouched in the other two
        // runs. No run writes a good joint value here.
        EXPECT_EQ(static_cast<int>(failed.fingerJointType), bad == Field::Joint ? 0 : 77);
        // The node after is not written.
        EXPECT_EQ(infos[2].nodeId, s_Untouched);
        EXPECT_EQ(static_cast<int>(infos[2].chainType), 77);
    }
}

// With no descriptions there is nothing to write and null is accepted; a single description is
// enough to make null an error.
TEST(CopyRawSkeletonNodeInfoToWrapper, NullArrayIsRefusedUnlessThereIsNothingToWrite)
{
    Definitions::RawSkeletonInfo raw;
    EXPECT_TRUE(Conversion::CopyRawSkeletonNodeInfoToWrapper(raw, nullptr));
    raw.AddNodeInfo(Definitions::NodeInfo(1, 1, ChainType::Hand, Side::Left, FingerJointType::None));
    EXPECT_FALSE(Conversion::CopyRawSkeletonNodeInfoToWrapper(raw, nullptr));
}

TEST(CopyGloveCalibrationStepDataToWrapper, CopiesTheStepAndClearsWhatTheRecordHeld)
{
    const Definitions::Calibration::CalibrationStepData step(2, "Spread", "Spread your fingers", 3.5f);
    ::GloveCalibrationStepData record;
    // Fills the entire record, numbers included, so a conversion that wrote only the texts would
    // fail on index and time as well.
    std::memset(&record, 'x', sizeof(record));

    EXPECT_TRUE(Conversion::CopyGloveCalibrationStepDataToWrapper(step, record));
    EXPECT_EQ(record.index, 2u);
    EXPECT_STREQ(record.title, "Spread");
    EXPECT_STREQ(record.description, "Spread your fingers");
    EXPECT_FLOAT_EQ(record.time, 3.5f);
    // Nothing of the old content is left behind the texts.
    for (size_t i = std::strlen("Spread"); i < sizeof(record.title); ++i)
    {
        // Fatal, so one uncleared tail gives one message and not one for every remaining byte.
        ASSERT_EQ(record.title[i], '\0') << i;
    }
    for (size_t i = std::strlen("Spread your fingers"); i < sizeof(record.description); ++i)
    {
        ASSERT_EQ(record.description[i], '\0') << i;
    }
}

// Both texts are ASCII, so the cut falls exactly one byte before the end of each buffer: 100
// characters become 63 in 64 bytes, and 300 become 255 in 256. The result is still true, so
// cutting is not reported to the caller.
TEST(CopyGloveCalibrationStepDataToWrapper, LongTextsAreCutToTheirBuffers)
{
    const std::string title(100, 't');
    const std::string description(300, 'd');
    const Definitions::Calibration::CalibrationStepData step(0, title, description, 0.0f);
    ::GloveCalibrationStepData record;
    GloveCalibrationStepData_Init(&record);

    EXPECT_TRUE(Conversion::CopyGloveCalibrationStepDataToWrapper(step, record));
    // Building the string from the array reads up to the first zero, so this checks the
    // terminator's place along with the text.
    EXPECT_EQ(std::string(record.title), title.substr(0, 63));
    EXPECT_EQ(std::string(record.description), description.substr(0, 255));
}
} // namespace
} // namespace SkeletonConversionTests
