// Skeletons of every shape and size through the exported functions: each
// loads, or is refused with a result code and one log line, and the engine
// keeps running.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraSdk.h"
#include "tests/HubraLite/Skeletons/SkeletonShapes.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
using KalvoApiTest::InitializedApiTest;
using KalvoTest::LogCapture;
namespace Shapes = KalvoTest::SkeletonShapes;

constexpr int s_Error = 3;

std::atomic<uint32_t> s_LandscapeSkeletons{0};

void OnLandscape(const Landscape* landscape)
{
    s_LandscapeSkeletons = landscape->skeletons.skeletonCount;
}

class SkeletonLimitsThroughCApiTest : public InitializedApiTest
{
protected:
    void SetUp() override
    {
        InitializedApiTest::SetUp();
        ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(false), SdkResult_Success);
        s_LandscapeSkeletons = 0;
        ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(&OnLandscape), SdkResult_Success);
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    }

    // Creates a setup of the records; adding stops at the first refusal,
    // whose result and position are given back.
    struct Built
    {
        uint32_t index = 0;
        SdkResult refusal = SdkResult_Success;
        size_t nodesAdded = 0;
        size_t chainsAdded = 0;
    };
    static Built Build(const Shapes::Records& records)
    {
        Built built;
        EXPECT_EQ(HubraSdk_CreateSkeletonSetup(records.info, &built.index), SdkResult_Success);
        for (const NodeSetup& node : records.nodes)
        {
            built.refusal = HubraSdk_AddNodeToSkeletonSetup(built.index, node);
            if (built.refusal != SdkResult_Success)
            {
                return built;
            }
            ++built.nodesAdded;
        }
        for (const ChainSetup& chain : records.chains)
        {
            built.refusal = HubraSdk_AddChainToSkeletonSetup(built.index, chain);
            if (built.refusal != SdkResult_Success)
            {
                return built;
            }
            ++built.chainsAdded;
        }
        return built;
    }

    static uint32_t NodeCount(uint32_t index)
    {
        SkeletonSetupArraySizes sizes;
        SkeletonSetupArraySizes_Init(&sizes);
        EXPECT_EQ(HubraSdk_GetSkeletonSetupArraySizes(index, &sizes), SdkResult_Success);
        return sizes.nodesCount;
    }
};

TEST_F(SkeletonLimitsThroughCApiTest, EveryShapeLoadsOrIsRefusedWithACodeAndOneLine)
{
    struct Row
    {
        const char* description;
        Shapes::Records records;
        // The first refused node or chain, or success when all were taken.
        SdkResult adding;
        // Hand finding, preparation and loading, in that order, each on the
        // setup as built (a refusal leaves it as it was).
        SdkResult allocate;
        SdkResult prepare;
        SdkResult load;
        // The text of the refusal lines.
        std::string refusal;
    };
    Shapes::Records tooManyChains = Shapes::Hands(1);
    while (tooManyChains.chains.size() <= HUBRASDK_MAX_SKELETON_CHAINS)
    {
        tooManyChains.chains.push_back(tooManyChains.chains.back());
    }
    const std::vector<Row> rows = {
        {"chain of 10", Shapes::Chain(10), SdkResult_Success, SdkResult_Success, SdkResult_Success,
         SdkResult_Success, ""},
        {"chain of 1,000", Shapes::Chain(1000), SdkResult_Success, SdkResult_InvalidArgument,
         SdkResult_InvalidArgument, SdkResult_InvalidArgument, "1000 levels deep, at most 256 are allowed."},
        // Cut off at the node limit; what was taken is too deep.
        {"chain of 100,000", Shapes::Chain(100000), SdkResult_ArgumentSizeMismatch, SdkResult_InvalidArgument,
         SdkResult_InvalidArgument, SdkResult_InvalidArgument, "2048 levels deep, at most 256 are allowed."},
        {"chain as deep as allowed", Shapes::Chain(HUBRASDK_MAX_SKELETON_DEPTH), SdkResult_Success,
         SdkResult_Success, SdkResult_Success, SdkResult_Success, ""},
        {"wide tree of the most nodes", Shapes::Wide(HUBRASDK_MAX_SKELETON_NODES), SdkResult_Success,
         SdkResult_Success, SdkResult_Success, SdkResult_Success, ""},
        {"wide tree of one node more", Shapes::Wide(HUBRASDK_MAX_SKELETON_NODES + 1),
         SdkResult_ArgumentSizeMismatch, SdkResult_Success, SdkResult_Success, SdkResult_Success, ""},
        {"ten hands", Shapes::Hands(10), SdkResult_Success, SdkResult_Success, SdkResult_Success,
         SdkResult_Success, ""},
        {"one chain too many", tooManyChains, SdkResult_ArgumentSizeMismatch, SdkResult_Success, SdkResult_Success,
         SdkResult_Success, ""},
        // Preparing would add a leaf node to every node: too many to write
        // back. Loading prepares a skeleton of its own.
        {"largest allowed", Shapes::Largest(), SdkResult_Success, SdkResult_Success, SdkResult_InvalidArgument,
         SdkResult_Success, "The skeleton has 4096 nodes, at most 2048 are allowed."},
    };

    LogCapture log;
    uint32_t loaded = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.description);
        log.Clear();
        const Built built = Build(row.records);
        EXPECT_EQ(built.refusal, row.adding);
        EXPECT_EQ(log.Count("ToSkeletonSetup - The skeleton setup holds", s_Error), row.adding == SdkResult_Success ? 0u : 1u);
        const uint32_t nodes = NodeCount(built.index);
        EXPECT_LE(nodes, static_cast<uint32_t>(HUBRASDK_MAX_SKELETON_NODES));

        log.Clear();
        EXPECT_EQ(HubraSdk_AllocateChainsForSkeletonSetup(built.index), row.allocate);
        EXPECT_EQ(HubraSdk_PrepareSkeletonSetup(built.index), row.prepare);
        if (row.prepare != SdkResult_Success)
        {
            EXPECT_EQ(NodeCount(built.index), nodes);
        }
        uint32_t id = 99;
        EXPECT_EQ(HubraSdk_LoadSkeleton(built.index, &id), row.load);
        const size_t refusals = (row.allocate != SdkResult_Success) + (row.prepare != SdkResult_Success) +
                                (row.load != SdkResult_Success);
        EXPECT_EQ(log.Count(" - ", s_Error), refusals);
        if (!row.refusal.empty())
        {
            EXPECT_GE(log.Count(row.refusal, s_Error), 1u);
        }
        if (row.load == SdkResult_Success)
        {
            EXPECT_NE(id, 0u);
            ++loaded;
        }
        else
        {
            EXPECT_EQ(id, 0u);
            // The refused setup stays for the application to mend or clear.
            EXPECT_EQ(HubraSdk_GetTemporarySkeleton(built.index, 0), SdkResult_Success);
            EXPECT_EQ(HubraSdk_ClearTemporarySkeleton(built.index, 0), SdkResult_Success);
        }
    }
    // The coordinator took every loaded skeleton into its landscape.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return s_LandscapeSkeletons.load() == loaded; }))
        << s_LandscapeSkeletons.load() << " of " << loaded;
}

TEST_F(SkeletonLimitsThroughCApiTest, TheLargestSetupWritesAFileThatReadsBackAndLoads)
{
    const Built built = Build(Shapes::Largest());
    ASSERT_EQ(built.refusal, SdkResult_Success);

    uint32_t size = 0;
    ASSERT_EQ(HubraSdk_CompressTemporarySkeletonAndGetSize(built.index, 0, &size), SdkResult_Success);
    EXPECT_LE(size, static_cast<uint32_t>(HUBRASDK_MAX_SKELETON_FILE_SIZE));
    std::vector<uint8_t> bytes(size);
    ASSERT_EQ(HubraSdk_GetCompressedTemporarySkeletonData(bytes.data(), size), SdkResult_Success);

    ASSERT_EQ(HubraSdk_GetTemporarySkeletonFromCompressedData(5, 0, bytes.data(), size), SdkResult_Success);
    EXPECT_EQ(NodeCount(5), static_cast<uint32_t>(HUBRASDK_MAX_SKELETON_NODES));
    uint32_t id = 0;
    EXPECT_EQ(HubraSdk_LoadSkeleton(5, &id), SdkResult_Success);
    EXPECT_NE(id, 0u);

    // A setup whose names the file must escape would make a file beyond the
    // cap: the writer refuses it with 3 rather than write what the reader
    // refuses.
    const Built escaped = Build(Shapes::Largest(Shapes::Names::Escaped));
    ASSERT_EQ(escaped.refusal, SdkResult_Success);
    LogCapture log;
    size = 7;
    EXPECT_EQ(HubraSdk_CompressTemporarySkeletonAndGetSize(escaped.index, 0, &size), SdkResult_ArgumentSizeMismatch);
    EXPECT_EQ(log.Count("The skeleton file would be "), 1u);

    // A file one byte over the cap is refused.
    std::vector<uint8_t> beyond = bytes;
    beyond.insert(beyond.end() - 1, HUBRASDK_MAX_SKELETON_FILE_SIZE - bytes.size() + 1, ' ');
    ASSERT_EQ(beyond.size(), static_cast<size_t>(HUBRASDK_MAX_SKELETON_FILE_SIZE) + 1);
    EXPECT_EQ(HubraSdk_GetTemporarySkeletonFromCompressedData(6, 0, beyond.data(), static_cast<uint32_t>(beyond.size())),
              SdkResult_Error);
    EXPECT_EQ(HubraSdk_GetTemporarySkeleton(6, 0), SdkResult_InvalidId);
}
} // namespace
