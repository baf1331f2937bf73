// The skeleton file writer and reader keep one set of limits: the largest
// setup allowed writes a file the reader takes, and neither side passes a
// file or a setup the other refuses.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include "HubraLite/FileDefinitions/KSKL_v220.h"
#include "HubraLite/FileLoader/KSKLLoader.h"
#include "SDKBase/SkeletonSetup/SkeletonLimits.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"
#include "tests/HubraLite/Skeletons/SkeletonShapes.h"
#include "tests/support/LogCapture.h"

namespace SkeletonFileLimitsTests
{
namespace
{
namespace KSKL = HubraLite::FileLoader::KSKL;
namespace Shapes = KalvoTest::SkeletonShapes;
using HubraLite::FileDefinitions::JSONSkeletonSetup;
using KalvoSDK::SkeletonSetup;
using KalvoTest::LogCapture;
using Bytes = std::vector<unsigned char>;

// A current skeleton file around the document text.
Bytes CurrentFile(const std::string& text)
{
    // The frame is the header text and three version numbers, each stored as one raw byte and not
    // as a digit. The document follows at once, with no length or separator between.
    std::string file(KSKL::s_FileHeader);
    file.push_back(static_cast<char>(KSKL::s_MajorVersion));
    file.push_back(static_cast<char>(KSKL::s_MinorVersion));
    file.push_back(static_cast<char>(KSKL::s_PatchVersion));
    file += text;
    return Bytes(file.begin(), file.end());
}

// The document the writer would make for the setup, without its checks.
std::string DocumentOf(const SkeletonSetup& setup)
{
    // FromData hands over a raw pointer, which is owned here so that the model is freed once its
    // text is made.
    const std::unique_ptr<JSONSkeletonSetup> model(JSONSkeletonSetup::FromData(setup));
    return Json::FastWriter().write(model->ToJSON());
}

// Sends the largest shape through the writer and back through the reader. The limit check comes
// first, so a failed write afterwards means the writer is stricter than the stated limits.
TEST(SkeletonFileLimits, TheLargestSetupAllowedWritesAFileTheReaderTakes)
{
    const std::unique_ptr<SkeletonSetup> setup = Shapes::ToSetup(Shapes::Largest());
    ASSERT_TRUE(KalvoSDK::DescribeSkeletonSetupLimitBreach(*setup).empty());

    Bytes bytes;
    std::string error;
    // Starts at a value other than the expected one, so None can only come from the call.
    KSKL::WriteRefusal refusal = KSKL::WriteRefusal::Other;
    ASSERT_TRUE(KSKL::ToKSKL(*setup, bytes, error, refusal)) << error;
    EXPECT_EQ(refusal, KSKL::WriteRefusal::None);
    EXPECT_LE(bytes.size(), KalvoSDK::s_MaxSkeletonFileSize);
    // The limits are not far above what the largest setup needs.
    EXPECT_GT(bytes.size(), KalvoSDK::s_MaxSkeletonFileSize / 2);

    // The reader gives its result through a raw pointer that the caller must free, so it is put in
    // an owner straight after the successful read.
    SkeletonSetup* read = nullptr;
    ASSERT_TRUE(KSKL::FromKSKL(bytes, read, error)) << error;
    const std::unique_ptr<SkeletonSetup> owned(read);
    ASSERT_EQ(read->nodes.size(), setup->nodes.size());
    ASSERT_EQ(read->chains.size(), setup->chains.size());
    // The first, middle and last nodes stand for the whole list; a shift or a cut in the order
    // would show at one of them.
    for (size_t i : {size_t(0), setup->nodes.size() / 2, setup->nodes.size() - 1})
    {
        EXPECT_STREQ(read->nodes[i]->name, setup->nodes[i]->name) << i;
        EXPECT_EQ(read->nodes[i]->parentID, setup->nodes[i]->parentID) << i;
    }
    EXPECT_EQ(read->chains.back()->nodeIdsUsed, setup->chains.back()->nodeIdsUsed);
    // Equality, not just a bound: the shape has to reach the deepest level allowed, or the depth
    // limit would go untested here.
    EXPECT_EQ(KalvoSDK::CountSkeletonSetupLevels(*read), KalvoSDK::s_MaxSkeletonDepth);
}

TEST(SkeletonFileLimits, TheWriterRefusesWhatTheReaderWouldRefuse)
{
    struct Row
    {
        const char* description;
        Shapes::Records records;
        KSKL::WriteRefusal refusal;
        // The start of the writer's reason, after the common prefix. The last row stops before the
        // byte count, so that number is not fixed here.
        std::string message;
        // The reader's reason; empty when it names the cap.
        std::string readerMessage;
    };
    // The first two rows go one past a limit, 257 levels against 256 and 2049 nodes against 2048.
    // The third is refused for the size of its text instead, hence TooLarge and not Limits.
    const std::vector<Row> rows = {
        {"one level too deep", Shapes::Chain(KalvoSDK::s_MaxSkeletonDepth + 1), KSKL::WriteRefusal::Limits,
         "The skeleton's node tree is 257 levels deep, at most 256 are allowed",
         "The skeleton's node tree is 257 levels deep, at most 256 are allowed"},
        {"one node too many", Shapes::Wide(KalvoSDK::s_MaxSkeletonNodes + 1), KSKL::WriteRefusal::Limits,
         "The skeleton has 2049 nodes, at most 2048 are allowed",
         fmt::format(KSKL::s_ErrorTooManyElements, 2049, "nodes", 2048)},
        // Names of control characters take six bytes each in the file.
        {"names that escape past the cap", Shapes::Largest(Shapes::Names::Escaped), KSKL::WriteRefusal::TooLarge,
         "The skeleton file would be ", ""},
    };
    LogCapture log;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.description);
        // One capture serves all rows, so it is emptied before each call whose lines are counted.
        log.Clear();
        const std::unique_ptr<SkeletonSetup> setup = Shapes::ToSetup(row.records);
        Bytes bytes{1, 2, 3};
        std::string error;
        // Starts at the value that means success, so the refusal must be set by the call.
        KSKL::WriteRefusal refusal = KSKL::WriteRefusal::None;
        EXPECT_FALSE(KSKL::ToKSKL(*setup, bytes, error, refusal));
        EXPECT_EQ(refusal, row.refusal);
        EXPECT_EQ(bytes, (Bytes{1, 2, 3}));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: 0 on a match, npos otherwise.
        EXPECT_EQ(error.rfind(std::string(KSKL::s_ErrorWrite) + row.message, 0), 0u) << error;
        // Exactly one line per refusal, and it must exist before the next check indexes it.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].text, std::string(KSKL::s_LogTag) + " - " + error);

        // The reader refuses the same setup written without the checks.
        log.Clear();
        const std::string document = DocumentOf(*setup);
        SkeletonSetup* read = nullptr;
        EXPECT_FALSE(KSKL::FromKSKL(CurrentFile(document), read, error));
        EXPECT_EQ(read, nullptr);
        EXPECT_EQ(log.Lines().size(), 1u);
        if (row.refusal == KSKL::WriteRefusal::TooLarge)
        {
            // Shows that the text itself is over the document cap; the reader's wording is not
            // compared for this row.
            EXPECT_GT(document.size(), KSKL::s_MaxSkeletonDocumentSize);
        }
        else
        {
            // The reader's text is compared in full, without the writer's prefix. For too many
            // nodes the two sides word it differently, so each row keeps both.
            EXPECT_EQ(error, row.readerMessage);
        }
    }
}

TEST(SkeletonFileLimits, AFileOfTheCapIsReadAndOneByteMoreIsRefused)
{
    // A document padded with spaces to the size of the cap.
    const std::string body = R"({"setupInfo": {"name": "padded"}})";
    // The cap covers the whole file, so the size of an empty document's frame is taken off to get
    // the room left for text.
    const std::size_t fitting = KalvoSDK::s_MaxSkeletonFileSize - CurrentFile("").size();
    // JSON allows white space after the document, so the padding changes the size and nothing
    // else.
    const Bytes atCap = CurrentFile(body + std::string(fitting - body.size(), ' '));
    ASSERT_EQ(atCap.size(), KalvoSDK::s_MaxSkeletonFileSize);
    SkeletonSetup* read = nullptr;
    std::string error;
    ASSERT_TRUE(KSKL::FromKSKL(atCap, read, error)) << error;
    const std::unique_ptr<SkeletonSetup> owned(read);
    EXPECT_STREQ(read->info.name, "padded");

    const Bytes beyond = CurrentFile(body + std::string(fitting - body.size() + 1, ' '));
    // A second pointer, because the first result already has an owner and this one must be seen to
    // stay null.
    SkeletonSetup* refused = nullptr;
    EXPECT_FALSE(KSKL::FromKSKL(beyond, refused, error));
    EXPECT_EQ(refused, nullptr);
    // The message names the cap on the document text, not the one on the whole file.
    EXPECT_EQ(error, fmt::format(KSKL::s_ErrorDocumentTooLarge, KSKL::s_MaxSkeletonDocumentSize));
}
} // namespace
} // namespace SkeletonFileLimitsTests
