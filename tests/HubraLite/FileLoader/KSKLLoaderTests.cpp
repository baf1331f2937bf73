/*
 * Checks how skeleton setups are written to and read from their binary file form, in both the
 * current and the legacy layout. A current file is a magic, three version bytes and plain JSON
 * text, while a legacy file carries a compressed JSON body behind another magic. CurrentFile and
 * LegacyFile build such images around a given body, and RichSetup supplies a setup with values
 * that are stored and values that get lost. Results are compared as bytes, as JSONSkeletonSetup
 * objects and field by field. Refused input must leave the output pointer or bytes as they were
 * and log a single warning with the text that is returned as the error.
 */
#include "HubraLite/FileLoader/KSKLLoader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <zlib.h>

#include "HubraLite/FileDefinitions/KSKL_v220.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"
#include "tests/support/Compression.h"
#include "tests/support/LogCapture.h"

namespace KSKLLoaderTests
{
using KalvoTest::Deflate;

namespace
{
namespace KSKL = HubraLite::FileLoader::KSKL;
using HubraLite::FileDefinitions::JSONSkeletonSetup;
using KalvoSDK::SkeletonSetup;
using KalvoTest::LogCapture;

using Bytes = std::vector<unsigned char>;

constexpr int s_WarnSeverity = 2;

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Keeps every byte, zeros included, so that whole files can be compared as strings and a mismatch
// is printed as readable text.
std::string ToText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A current skeleton file around the text.
Bytes CurrentFile(const std::string& text, uint8_t major = 2, uint8_t minor = 2, uint8_t patch = 0)
{
    std::string file(KSKL::s_FileHeader);
    // The version is appended byte by byte because it may hold zeros. The default 2.2.0 ends in
    // one, which would be lost if the version were appended as a C string. No flag or newline
    // follows; the text starts right behind.
    file.push_back(static_cast<char>(major));
    file.push_back(static_cast<char>(minor));
    file.push_back(static_cast<char>(patch));
    return ToBytes(file + text);
}

// A legacy skeleton file around a body that is used as it is.
Bytes LegacyFile(const std::string& body)
{
    std::string file(KSKL::s_LegacyFileHeader);
    // The length is given explicitly to add exactly three version bytes. Legacy files with version
    // 1.2.3 are read, although a current file with major version 1 is refused, so the version
    // limits apply to the current layout.
    file.append("\x01\x02\x03", 3);
    return ToBytes(file + body);
}


// What jsoncpp's reader reports for a text that does not parse.
std::string ReaderMessages(const std::string& text)
{
    Json::Reader reader;
    Json::Value ignored;
    EXPECT_FALSE(reader.parse(text, ignored, true));
    return reader.getFormattedErrorMessages();
}

template <typename Enum>
uint32_t Raw(const Enum& value)
{
    uint32_t raw = 0;
    // Reads the stored bits of the enumeration as a number. Enum must be at least four bytes wide,
    // since a smaller one would be read past its end.
    std::memcpy(&raw, &value, sizeof(raw));
    return raw;
}

// A setup that uses every field the file stores, and some it does not.
std::unique_ptr<SkeletonSetup> RichSetup()
{
    SkeletonSetupInfo info;
    SkeletonSetupInfo_Init(&info);
    // Not zero, so that the round trip can show the loss: it reads back as 0.
    info.id = 5;
    info.type = SkeletonType_Both;
    info.settings.useEndPointApproximations = true;
    info.settings.targetType = SkeletonTargetType_GloveData;
    info.settings.skeletonTargetGloveData.gloveID = 0xCAFE;
    // The quotes have to be escaped in JSON, and the last two bytes are one character in UTF-8.
    // Both must survive writing and reading.
    std::strcpy(info.name, "rig \"with\" quotes \xC3\xA9");
    auto setup = std::make_unique<SkeletonSetup>(info);

    for (uint32_t i = 0; i < 4; ++i)
    {
        auto node = std::make_unique<NodeSetup>();
        NodeSetup_Init(node.get());
        node->id = i;
        std::snprintf(node->name, sizeof(node->name), "node_%u", i);
        node->type = i == 3 ? NodeType_Leaf : NodeType_Joint;
        // Node 0 is its own parent and so the root; the others hang in a line, 3 below 2 below 1
        // below 0.
        node->parentID = i == 0 ? 0 : i - 1;
        // Values that are easily damaged by text: many digits, a very small number and a negative
        // zero. The round trip test compares them bit by bit.
        node->transform.position = KalvoVec3{-0.0362171605f * i, 1e-7f, -0.f};
        node->transform.rotation = KalvoQuaternion{0.638055027f, 0.704348147f, -0.304769635f, 0.062409617f};
        node->transform.scale = KalvoVec3{1.00000095f, 1, 0.999998987f};
        // Gives node 1 the value 1 and node 3 the value 3, which is 1 and 2 together. These bits
        // are not stored, so both nodes read back with 0. Node 2 gets another value below.
        node->settings.usedSettings = i;  // 1 IK and 2 foot are not stored
        node->settings.ik.aimOffset = 2.0f;
        if (i == 2)
        {
            // Bit 4 marks the rotation offset and bit 8 the leaf as in use, 12 together. A part is
            // written only if its bit is set, so values without the bit would not reach the file.
            node->settings.usedSettings = 4 | 8;
            node->settings.rotationOffset.value = KalvoQuaternion{0, 1, 0, 0};
            node->settings.leaf.direction = KalvoVec3{-1, 0, 0};
            node->settings.leaf.length = 0.02f;
        }
        setup->nodes.push_back(std::move(node));
    }

    auto hand = std::make_unique<ChainSetup>();
    ChainSetup_Init(hand.get());
    hand->id = 1;
    hand->type = ChainType_Hand;
    hand->dataType = ChainType_Hand;
    hand->side = Side_Right;
    hand->nodeIdsUsed = 1;
    hand->settings.chainType = ChainType_Hand;
    hand->settings.hand.fingerChainIdsUsed = 1;
    // Hand and finger refer to each other by chain id: the hand lists 2 as its finger, and the
    // finger names 1 as its hand.
    hand->settings.hand.fingerChainIds[0] = 2;
    hand->settings.hand.handMotion = HandMotion_TrackerRotationOnly;
    setup->chains.push_back(std::move(hand));

    auto finger = std::make_unique<ChainSetup>();
    ChainSetup_Init(finger.get());
    finger->id = 2;
    finger->type = ChainType_FingerThumb;
    finger->dataType = ChainType_FingerThumb;
    finger->dataIndex = 3;
    finger->side = Side_Right;
    // Says how many of the leading slots in the fixed array nodeIDs count, so it has to match the
    // three assignments below.
    finger->nodeIdsUsed = 3;
    finger->nodeIDs[0] = 1;
    finger->nodeIDs[1] = 2;
    finger->nodeIDs[2] = 3;
    finger->settings.chainType = ChainType_FingerThumb;
    finger->settings.finger.useLeafAtEnd = true;
    finger->settings.finger.handChainId = 1;
    finger->settings.finger.fingerWidth = 0.01f;  // not stored
    setup->chains.push_back(std::move(finger));

    // One collider and one mesh, so that finding both lists empty after the round trip proves that
    // they are not stored.
    setup->colliders.push_back(std::make_unique<ColliderSetup>());
    setup->meshes.push_back(std::make_unique<KalvoSDK::MeshSetup>(4));
    return setup;
}

TEST(KSKLLoaderTest, WritesMagicVersionAndCompactText)
{
    const SkeletonSetup empty;
    // The old bytes must be replaced and the old error text kept: success doesn't touch the error.
    Bytes bytes = {1, 2, 3};
    std::string error = "untouched";
    ASSERT_TRUE(KSKL::ToKSKL(empty, bytes, error));
    EXPECT_EQ(error, "untouched");
    // The magic has 30 characters and the version three, hence 33; the explicit length keeps the
    // zero at the end of the version. In the JSON the members stand in alphabetical order, as
    // jsoncpp sorts them, unused targets are null, and empty lists of nodes and chains are left
    // out.
    EXPECT_EQ(ToText(bytes),
              std::string("~4B616C766F20536B656C65746F6E~\x02\x02\x00", 33) +
                  R"({"setupInfo":{"name":"","skeletonSettings":{"scaleToTarget":false,"targetGloveData":null,)"
                  R"("targetUserData":null,"targetUserIndexData":null,"useEndPointApproximations":false},)"
                  R"("skeletonType":0}})"
                  "\n");

    Bytes shortForm;
    ASSERT_TRUE(KSKL::ToKSKL(empty, shortForm));
    EXPECT_EQ(shortForm, bytes);
}

TEST(KSKLLoaderTest, RefusesToWriteNumbersThatJSONCannotHold)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        const char* description;
        // Puts one bad number into the node that is handed in.
        std::function<void(NodeSetup&)> spoil;
    };
    const std::vector<Row> rows = {
        {"infinite position", [&](NodeSetup& n) { n.transform.position.y = -infinity; }},
        {"NaN rotation", [&](NodeSetup& n) { n.transform.rotation.w = nan; }},
        {"infinite scale", [&](NodeSetup& n) { n.transform.scale.z = infinity; }},
        {"NaN rotation offset in use", [&](NodeSetup& n) {
             // The bit has to be set here, or the offset would not be written and its NaN would go
             // unnoticed.
             n.settings.usedSettings = 4;
             n.settings.rotationOffset.value.x = nan;
         }},
        {"infinite leaf length in use", [&](NodeSetup& n) {
             n.settings.usedSettings = 8;
             n.settings.leaf.length = infinity;
         }},
    };
    LogCapture log;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.description);
        log.Clear();
        std::unique_ptr<SkeletonSetup> setup = RichSetup();
        // Node 1 has the id 1, which is the number expected in the message below.
        row.spoil(*setup->nodes[1]);
        // Must come back unchanged, so nothing may be written to the output before the numbers are
        // checked.
        Bytes bytes = {9};
        std::string error;
        EXPECT_FALSE(KSKL::ToKSKL(*setup, bytes, error));
        EXPECT_EQ(bytes, Bytes{9});
        EXPECT_EQ(error, std::string(KSKL::s_ErrorWrite) + fmt::format(KSKL::s_ErrorNotFinite, 1));
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].text, std::string(KSKL::s_LogTag) + " - " + error);
    }

    // Parts that are not in use are not written, whatever they hold.
    std::unique_ptr<SkeletonSetup> setup = RichSetup();
    setup->nodes[0]->settings.usedSettings = 0;
    setup->nodes[0]->settings.leaf.length = nan;
    Bytes bytes;
    EXPECT_TRUE(KSKL::ToKSKL(*setup, bytes));
}

TEST(KSKLLoaderTest, RoundTripKeepsWhatTheFileStores)
{
    const std::unique_ptr<SkeletonSetup> original = RichSetup();
    Bytes first;
    ASSERT_TRUE(KSKL::ToKSKL(*original, first));

    LogCapture log;
    SkeletonSetup* read = nullptr;
    std::string error;
    ASSERT_TRUE(KSKL::FromKSKL(first, read, error)) << error;
    const std::unique_ptr<SkeletonSetup> owned(read);
    EXPECT_TRUE(log.Lines().empty());

    // Bytes: written again, the file is the same.
    Bytes second;
    // Identical bytes show that a second save changes nothing more: what is lost is lost in the
    // first write, and the numbers keep their digits.
    ASSERT_TRUE(KSKL::ToKSKL(*owned, second));
    EXPECT_EQ(ToText(second), ToText(first));

    // Values: equal as far as the file stores them.
    const std::unique_ptr<JSONSkeletonSetup> expected(JSONSkeletonSetup::FromData(*original));
    const std::unique_ptr<JSONSkeletonSetup> actual(JSONSkeletonSetup::FromData(*owned));
    EXPECT_TRUE(*actual == *expected);

    // What it does not store: the id, colliders, meshes, IK and foot parts,
    // the finger width.
    EXPECT_EQ(owned->info.id, 0u);
    EXPECT_EQ(std::string(owned->info.name), std::string(original->info.name));
    // The file has no member for the target type. It follows from which of the target objects is
    // not null, here the glove data.
    EXPECT_EQ(Raw(owned->info.settings.targetType), static_cast<uint32_t>(SkeletonTargetType_GloveData));
    EXPECT_EQ(owned->info.settings.skeletonTargetGloveData.gloveID, 0xCAFEu);
    EXPECT_TRUE(owned->colliders.empty());
    EXPECT_TRUE(owned->meshes.empty());
    ASSERT_EQ(owned->nodes.size(), 4u);
    for (std::size_t i = 0; i < owned->nodes.size(); ++i)
    {
        const NodeSetup& node = *owned->nodes[i];
        EXPECT_EQ(node.id, i);
        EXPECT_EQ(node.settings.ik.aimOffset, 0.0f);
        // Node 2 keeps 4 and 8, which make 12. Nodes 1 and 3 had just the bits 1 and 2, which are
        // not stored.
        EXPECT_EQ(node.settings.usedSettings, i == 2 ? 12u : 0u);
        // Stricter than comparing with ==, which takes 0 and -0 for equal. Each float must come
        // back with exactly its bits.
        EXPECT_EQ(std::memcmp(&node.transform, &original->nodes[i]->transform, sizeof(KalvoTransform)), 0);
    }
    ASSERT_EQ(owned->chains.size(), 2u);
    EXPECT_EQ(owned->chains[1]->settings.finger.metacarpalBoneId, -1);
    EXPECT_EQ(owned->chains[1]->settings.finger.fingerWidth, 0.0f);
    EXPECT_EQ(owned->chains[1]->nodeIdsUsed, 3u);
    EXPECT_EQ(owned->chains[1]->dataIndex, 3u);
    EXPECT_EQ(Raw(owned->chains[0]->settings.hand.handMotion), static_cast<uint32_t>(HandMotion_TrackerRotationOnly));
}

TEST(KSKLLoaderTest, ReadsEveryAcceptedVersionAndTolerantText)
{
    struct Row
    {
        const char* description;
        Bytes bytes;
        std::string name;
    };
    const std::string text = R"({"setupInfo": {"name": "v"}})";
    // Major and minor are each held against 2 on their own, and the patch doesn't matter. So 2.7.3
    // and 3.2.0 are read, while the refusal test expects 3.1.0 to fail, since its minor is 1. For
    // the legacy rows, 31 is zlib's window size 15 plus 16, which selects the gzip wrapper; 15
    // alone selects the zlib one. A document without a setupInfo gets the name "Default".
    const std::vector<Row> rows = {
        {"2.2.0", CurrentFile(text), "v"},
        {"2.2.9", CurrentFile(text, 2, 2, 9), "v"},
        {"2.7.3", CurrentFile(text, 2, 7, 3), "v"},
        {"3.2.0", CurrentFile(text, 3, 2, 0), "v"},
        {"255.255.255", CurrentFile(text, 255, 255, 255), "v"},
        {"comments", CurrentFile("// a rig\n{/* info */ \"setupInfo\": {\"name\": \"c\"}}"), "c"},
        {"trailing white space", CurrentFile(text + " \n\t\r\n"), "v"},
        {"empty document", CurrentFile("{}"), "Default"},
        {"null document", CurrentFile("null"), "Default"},
        {"gzip legacy body", LegacyFile(Deflate(R"({"name": "g"})", 31)), "g"},
        {"zlib legacy body", LegacyFile(Deflate(R"({"name": "z"})", 15)), "z"},
    };
    LogCapture log;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.description);
        SkeletonSetup* setup = nullptr;
        std::string error;
        // Fatal, because the next lines dereference the setup, which is null if the read failed.
        ASSERT_TRUE(KSKL::FromKSKL(row.bytes, setup, error)) << error;
        const std::unique_ptr<SkeletonSetup> owned(setup);
        EXPECT_EQ(std::string(owned->info.name), row.name);
        EXPECT_TRUE(error.empty());
    }
    EXPECT_TRUE(log.Lines().empty());
}

TEST(KSKLLoaderTest, RefusesWhatItCannotReadWithOneWarning)
{
    struct Row
    {
        const char* description;
        Bytes bytes;
        std::string message;
        bool prefixOnly;  // the message is followed by a text of the library met
    };
    const std::string header(KSKL::s_FileHeader);
    // Far deeper than jsoncpp's default limit of 1000 levels. The loader must turn this into an
    // ordinary parse error and must not let an exception out.
    std::string deep(5000, '[');
    std::string manyNodeIDs = "[0";
    // Gives the ids 0 to 32, 33 in all and thus one more than a chain has slots for.
    for (int i = 1; i < 33; ++i)
    {
        manyNodeIDs += "," + std::to_string(i);
    }
    manyNodeIDs += "]";
    std::string manyFingerIDs = "[1,2,3,4,5,6,7,8,9,10,11]";
    // Tiny files that would cost gigabytes once parsed: a compressed run of
    // empty nodes, and one node more than a skeleton may have.
    std::string bomb = R"({"nodes":[{})";
    bomb.reserve(3 * 1024 * 1024);
    // Adds three bytes for each empty node until the text has 3 MiB, about a million nodes. The
    // rows built on it need the cap on the document size to stay below that.
    while (bomb.size() < 3 * 1024 * 1024)
    {
        bomb += ",{}";
    }
    bomb += "]}";
    std::string tooManyNodes = R"({"nodes":[{})";
    // One node is in the text already, so counting from 1 up to and including the maximum gives
    // the maximum plus one.
    for (std::size_t i = 1; i <= KSKL::s_MaxSkeletonNodes; ++i)
    {
        tooManyNodes += ",{}";
    }
    tooManyNodes += "]}";

    // The rows follow the reading steps. A file needs at least 34 bytes: a current header alone
    // has 33 and is not valid, while "{" behind it makes 34 and fails only in the parser. "Magic
    // cut short" swaps just the last character of the magic and stays long enough to get to the
    // magic check. Messages on ids name the chain or node by its id, not its position: the second
    // chain is reported as 7. The numbers 1e39 and -3.5e38 fit a double but not a float.
    const std::vector<Row> rows = {
        {"empty", Bytes(), KSKL::s_ErrorNotValidFile, false},
        {"header without text", CurrentFile(""), KSKL::s_ErrorNotValidFile, false},
        {"legacy shorter than 34 bytes", LegacyFile("abcd"), KSKL::s_ErrorNotValidFile, false},
        {"neither magic", ToBytes(std::string(40, '~')), KSKL::s_ErrorNotKSKLFile, false},
        {"magic cut short", ToBytes(header.substr(0, 29) + "X{}{}{}"), KSKL::s_ErrorNotKSKLFile, false},
        {"version 2.1.0", CurrentFile("{}", 2, 1, 0), KSKL::s_ErrorVersionNotSupported, false},
        {"version 1.9.0", CurrentFile("{}", 1, 9, 0), KSKL::s_ErrorVersionNotSupported, false},
        {"version 3.0.0", CurrentFile("{}", 3, 0, 0), KSKL::s_ErrorVersionNotSupported, false},
        {"version 3.1.0", CurrentFile("{}", 3, 1, 0), KSKL::s_ErrorVersionNotSupported, false},
        {"version 0.0.0", CurrentFile("{}", 0, 0, 0), KSKL::s_ErrorVersionNotSupported, false},
        {"unfinished JSON", CurrentFile("{"), std::string(KSKL::s_ErrorParseJSON) + ReaderMessages("{"), false},
        {"not JSON", CurrentFile("skeleton"), std::string(KSKL::s_ErrorParseJSON) + ReaderMessages("skeleton"),
         false},
        {"nested too deep", CurrentFile(deep), KSKL::s_ErrorParseJSON, true},
        {"legacy body not compressed", LegacyFile(R"({"name": "plain"})"), KSKL::s_ErrorDecompress, true},
        {"legacy body not JSON", LegacyFile(Deflate("skeleton", 31)),
         std::string(KSKL::s_ErrorParseProtoJSON) + ReaderMessages("skeleton"), false},
        {"root is a list", CurrentFile("[1, 2]"), KSKL::s_ErrorReadSetup, true},
        {"nodes is an object", CurrentFile(R"({"nodes": {"a": {}}})"), KSKL::s_ErrorReadSetup, true},
        {"id is text", CurrentFile(R"({"nodes": [{"id": "1"}]})"), KSKL::s_ErrorReadSetup, true},
        {"id is negative", CurrentFile(R"({"chains": [{"id": -1}]})"), KSKL::s_ErrorReadSetup, true},
        {"name is a list", CurrentFile(R"({"setupInfo": {"name": ["a"]}})"), KSKL::s_ErrorReadSetup, true},
        {"legacy type is an object", LegacyFile(Deflate(R"({"type": {}})", 31)), KSKL::s_ErrorReadSetup, true},
        {"33 node ids", CurrentFile(R"({"chains": [{"id": 1}, {"id": 7, "nodeIDs": )" + manyNodeIDs + "}]}"),
         fmt::format(KSKL::s_ErrorTooManyNodeIDs, 7, 33, 32), false},
        {"11 finger chain ids",
         CurrentFile(R"({"chains": [{"id": 4, "settings": {"hand": {"fingerChainIDs": )" + manyFingerIDs + "}}}]}"),
         fmt::format(KSKL::s_ErrorTooManyFingerChainIDs, 4, 11, 10), false},
        {"number beyond the float range", CurrentFile(R"({"nodes": [{"id": 4, "transform": {"scale": {"y": 1e39}}}]})"),
         fmt::format(KSKL::s_ErrorNotFinite, 4), false},
        {"leaf length beyond the float range",
         CurrentFile(R"({"nodes": [{"id": 6, "nodeSettings": {"leaf": {"length": -3.5e38}}}]})"),
         fmt::format(KSKL::s_ErrorNotFinite, 6), false},
        {"legacy body inflating beyond the cap", LegacyFile(Deflate(bomb, 31)), KSKL::s_ErrorDecompress, true},
        {"current document beyond the cap", CurrentFile(bomb),
         fmt::format(KSKL::s_ErrorDocumentTooLarge, KSKL::s_MaxSkeletonDocumentSize), false},
        {"one node too many", CurrentFile(tooManyNodes),
         fmt::format(KSKL::s_ErrorTooManyElements, KSKL::s_MaxSkeletonNodes + 1, "nodes", KSKL::s_MaxSkeletonNodes),
         false},
        {"legacy one node too many", LegacyFile(Deflate(tooManyNodes, 31)),
         fmt::format(KSKL::s_ErrorTooManyElements, KSKL::s_MaxSkeletonNodes + 1, "nodes", KSKL::s_MaxSkeletonNodes),
         false},
        {"legacy 11 finger chain ids",
         LegacyFile(Deflate(R"({"chains": [{"id": 2, "settings": {"hand": {"fingerChainIds": )" + manyFingerIDs +
                                "}}}]}",
                            31)),
         fmt::format(KSKL::s_ErrorTooManyFingerChainIDs, 2, 11, 10), false},
    };

    LogCapture log;
    SkeletonSetup sentinel;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.description);
        log.Clear();
        // Points to a live object before each read, so that a replaced or cleared pointer is
        // noticed.
        SkeletonSetup* setup = &sentinel;
        // Old text that the call has to replace. If the message were appended, neither comparison
        // below would hold.
        std::string error = "previous error";
        EXPECT_FALSE(KSKL::FromKSKL(row.bytes, setup, error));
        EXPECT_EQ(setup, &sentinel);
        if (row.prefixOnly)
        {
            // Searching backwards from position 0 can match only at the start, so this tests that
            // the error begins with the message. The next check demands that some detail follows.
            EXPECT_EQ(error.rfind(row.message, 0), 0u) << error;
            EXPECT_GT(error.size(), row.message.size());
        }
        else
        {
            EXPECT_EQ(error, row.message);
        }
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, std::string(KSKL::s_LogTag) + " - " + error);
        EXPECT_EQ(lines[0].severity, s_WarnSeverity);

        // The form without an error text refuses the same way.
        log.Clear();
        SkeletonSetup* quiet = &sentinel;
        EXPECT_FALSE(KSKL::FromKSKL(row.bytes, quiet));
        EXPECT_EQ(quiet, &sentinel);
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

TEST(KSKLLoaderTest, FullSlotsAreReadAndUnknownEnumerationsAreNoFailure)
{
    // Gives the ids 0 to 31, exactly the 32 slots of a chain. With the ten finger ids below it is
    // the largest input still accepted, one less than what the refusal test uses.
    std::string nodeIDs = "[0";
    for (int i = 1; i < 32; ++i)
    {
        nodeIDs += "," + std::to_string(i);
    }
    nodeIDs += "]";
    // The skeleton type 9 and the side 7 match no enumerator. They are to be read as 0 with a
    // warning, and the rest of the file is kept.
    const Bytes bytes = CurrentFile(R"({"setupInfo": {"skeletonType": 9}, "chains": [{"id": 1, "type": 1, "side": 7,)"
                                    R"( "nodeIDs": )" +
                                    nodeIDs +
                                    R"(, "settings": {"chainType": 1, "hand": {"fingerChainIDs": [1,2,3,4,5,6,7,8,9,10]}}}]})");
    LogCapture log;
    SkeletonSetup* setup = nullptr;
    ASSERT_TRUE(KSKL::FromKSKL(bytes, setup));
    const std::unique_ptr<SkeletonSetup> owned(setup);
    ASSERT_EQ(owned->chains.size(), 1u);
    EXPECT_EQ(owned->chains[0]->nodeIdsUsed, 32u);
    EXPECT_EQ(owned->chains[0]->nodeIDs[31], 31u);
    EXPECT_EQ(owned->chains[0]->settings.hand.fingerChainIdsUsed, 10);
    EXPECT_EQ(owned->chains[0]->settings.hand.fingerChainIds[9], 10);
    EXPECT_EQ(Raw(owned->info.type), 0u);
    EXPECT_EQ(Raw(owned->chains[0]->side), 0u);
    EXPECT_EQ(log.Count("JSONEnums - Invalid JSONSkeletonType", s_WarnSeverity), 1u);
    EXPECT_EQ(log.Count("JSONEnums - Invalid JSONSide", s_WarnSeverity), 1u);
    // Both warnings come from the conversion of the enumerations. The loader itself adds none,
    // since the read succeeds.
    EXPECT_EQ(log.Count("KSKLLoader"), 0u);
}

TEST(KSKLLoaderTest, ReadsALegacyFile)
{
    // Differs from the current layout in more than compression: name and type stand at the root
    // and not in setupInfo, enumerations are given by name and not by number, and the finger list
    // is spelled fingerChainIds. Some vectors name just one component, so the reader has to cope
    // with absent ones.
    const std::string document = R"({
        "name": "legacy_hand_r", "type": "SkeletonType_Hand",
        "settings": {"scaleToTarget": true, "skeletonTargetUserIndexData": {"userIndex": 2}},
        "nodes": [
            {"id": 0, "name": "hand_r", "type": "NodeType_Joint", "parentID": 0,
             "transform": {"position": {"x": 0, "y": 0, "z": 0}, "rotation": {"w": 1, "x": 0, "y": 0, "z": 0},
                           "scale": {"x": 1, "y": 1, "z": 1}}},
            {"id": 1, "name": "index_01_r", "type": "NodeType_Joint", "parentID": 0,
             "transform": {"position": {"x": -0.06, "y": 0, "z": 0}, "rotation": {"w": 1},
                           "scale": {"x": 1, "y": 1, "z": 1}},
             "nodeSettings": {"leaf": {"direction": {"x": -1}, "length": 0.02}}}
        ],
        "chains": [
            {"id": 1, "type": "ChainType_Hand", "dataType": "ChainType_Hand", "side": "Side_Right", "nodeIDs": [0],
             "settings": {"hand": {"fingerChainIds": [2], "handMotion": "HandMotion_Auto"}}},
            {"id": 2, "type": "ChainType_FingerIndex", "dataType": "ChainType_FingerIndex", "side": "Side_Right",
             "nodeIDs": [1], "settings": {"finger": {"metacarpalBoneId": -1, "handChainId": 1}}}
        ]
    })";
    SkeletonSetup* setup = nullptr;
    std::string error;
    ASSERT_TRUE(KSKL::FromKSKL(LegacyFile(Deflate(document, 31)), setup, error)) << error;
    const std::unique_ptr<SkeletonSetup> owned(setup);
    EXPECT_EQ(std::string(owned->info.name), "legacy_hand_r");
    EXPECT_EQ(Raw(owned->info.type), static_cast<uint32_t>(SkeletonType_Hand));
    EXPECT_TRUE(owned->info.settings.scaleToTarget);
    // Follows from the presence of skeletonTargetUserIndexData, as the document names no target
    // type.
    EXPECT_EQ(Raw(owned->info.settings.targetType), static_cast<uint32_t>(SkeletonTargetType_UserIndexData));
    EXPECT_EQ(owned->info.settings.skeletonTargetUserIndexData.userIndex, 2u);
    ASSERT_EQ(owned->nodes.size(), 2u);
    EXPECT_EQ(std::string(owned->nodes[1]->name), "index_01_r");
    EXPECT_EQ(owned->nodes[1]->transform.position.x, -0.06f);
    // The document has no such number. The bit 8 is set because the node has a leaf part.
    EXPECT_EQ(owned->nodes[1]->settings.usedSettings, 8u);
    ASSERT_EQ(owned->chains.size(), 2u);
    // The settings in the document hold no chainType; the value expected here equals the type of
    // the chain itself.
    EXPECT_EQ(Raw(owned->chains[0]->settings.chainType), static_cast<uint32_t>(ChainType_Hand));
    EXPECT_EQ(Raw(owned->chains[0]->settings.hand.handMotion), static_cast<uint32_t>(HandMotion_Auto));
    EXPECT_EQ(Raw(owned->chains[1]->settings.chainType), static_cast<uint32_t>(ChainType_FingerIndex));
    // The document says -1 and 0 is expected, unlike the current layout, where the round trip test
    // reads -1.
    EXPECT_EQ(owned->chains[1]->settings.finger.metacarpalBoneId, 0);
    EXPECT_EQ(owned->chains[1]->settings.finger.handChainId, 1);
    EXPECT_EQ(Raw(owned->chains[1]->side), static_cast<uint32_t>(Side_Right));

    // A legacy file is written back in the current layout.
    Bytes current;
    ASSERT_TRUE(KSKL::ToKSKL(*owned, current));
    // Shows that the output begins with the current magic, so saving a legacy file converts it and
    // the legacy layout is not written again.
    EXPECT_EQ(ToText(current).rfind(std::string(KSKL::s_FileHeader), 0), 0u);
    SkeletonSetup* again = nullptr;
    ASSERT_TRUE(KSKL::FromKSKL(current, again));
    const std::unique_ptr<SkeletonSetup> againOwned(again);
    // The temporary pointers live until the end of the full expression, so both objects exist
    // during the comparison and are deleted after it.
    EXPECT_TRUE(*std::unique_ptr<JSONSkeletonSetup>(JSONSkeletonSetup::FromData(*againOwned)) ==
                *std::unique_ptr<JSONSkeletonSetup>(JSONSkeletonSetup::FromData(*owned)));
}
} // namespace
} // namespace KSKLLoaderTests
