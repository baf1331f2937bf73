/*
 * Checks how skeleton setups move between three forms: the JSON text of a file, the JSON-prefixed
 * model classes, and the public SDK records. Text passes through Parse and FromJSON or
 * FromProtoJSON into a model, and ToData turns the model into a public record; FromData and ToJSON
 * lead the other way. Much of this is driven by tables of rows that hold an input and the literal
 * result, so a change to the stored layout shows up as a changed string. Numbers that name no
 * enumerator are set and read as raw bytes, and the warnings they cause are collected by a
 * LogCapture that has to be cleared between rows wherever lines are counted.
 */
#include "HubraLite/FileDefinitions/KSKL_v220.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include "SDKBase/SkeletonSetup/SkeletonSetup.h"
#include "tests/support/LogCapture.h"

namespace SkeletonFileTests
{
namespace
{
using namespace HubraLite::FileDefinitions;
using KalvoTest::LogCapture;

// The severity the conversion warnings are logged with; it filters the count in Warnings and is
// compared directly in the enumeration test.
constexpr int s_WarnSeverity = 2;

// Accepts a bare value such as null or 5 as the whole document, because the default Json::Reader
// does not insist on an object or array at the root. Some rows below depend on that.
Json::Value Parse(const std::string& text)
{
    Json::Reader reader;
    Json::Value value;
    // The false turns off the collecting of comments. The check is not fatal, so after a parse
    // error the caller still gets a value and goes on; the text and the reader's messages in the
    // failure tell which literal was malformed.
    EXPECT_TRUE(reader.parse(text, value, false)) << text << reader.getFormattedErrorMessages();
    return value;
}

// Gives the text on one line without blanks. Json::Value keeps the members of an object sorted by
// key, so the output does not depend on the order in which they were set and can be compared with
// a literal.
std::string Compact(const Json::Value& value)
{
    Json::FastWriter writer;
    // FastWriter otherwise ends its output with a newline, and no expected literal below carries
    // one.
    writer.omitEndingLineFeed();
    return writer.write(value);
}

// A public enumeration holding any 32-bit number, as an application may store
// it. Only its bytes are set; the conversions read them without loading the
// enumeration.
template <typename Enum>
void SetRaw(Enum& field, uint32_t raw)
{
    // Copies four bytes whatever the size of Enum, so the field must be an enumeration of at least
    // 32 bits; a narrower one would have its neighbours overwritten.
    std::memcpy(&field, &raw, sizeof(raw));
}

// The counterpart of SetRaw: it takes the number out by bytes, so a result that is no enumerator
// can still be compared and printed. The same width of 32 bits is assumed.
template <typename Enum>
uint32_t Raw(const Enum& value)
{
    uint32_t raw = 0;
    std::memcpy(&raw, &value, sizeof(raw));
    return raw;
}

// Compares the whole object representation, padding included. It therefore asks for more than
// fields that equal zero: the record must have been zeroed as a block.
bool AllBytesZero(const void* data, std::size_t size)
{
    const std::vector<unsigned char> zeros(size, 0);
    return std::memcmp(data, zeros.data(), size) == 0;
}

// The number of warning lines of a tag.
std::size_t Warnings(const LogCapture& log, const std::string& tag)
{
    // A logged line reads tag, " - ", text, as in "JSONEnums - Invalid Side", so the separator
    // belongs to the search text. Lines of another severity are not counted.
    return log.Count(tag + " - ", s_WarnSeverity);
}

// ---------------------------------------------------------------- enumerations

struct EnumCase
{
    // Only names the conversion in a failure trace; the call itself goes through convert.
    const char* function;
    // Takes and returns plain 32-bit numbers, so that conversions between different enumeration
    // types fit in one table.
    std::function<uint32_t(uint32_t)> convert;
    std::vector<std::pair<uint32_t, uint32_t>> mapped;  // input, result
    std::vector<uint32_t> unknown;                      // give 0 with the warning
    // The text after the "JSONEnums - " tag; the test puts the two together before comparing.
    const char* warning;
};

// Wraps ToData for one file enumeration. The number passes through int32_t first, so 0xFFFFFFFF
// arrives as -1, the way a negative number in a file would.
template <typename Enum>
std::function<uint32_t(uint32_t)> FileToPublic()
{
    return [](uint32_t raw) { return Raw(EnumConversions::ToData(static_cast<Enum>(static_cast<int32_t>(raw)))); };
}

// Wraps FromData for one public enumeration. The input is written by bytes rather than cast,
// because casting a number outside the range of an enumeration without a fixed underlying type is
// undefined.
template <typename Enum>
std::function<uint32_t(uint32_t)> PublicToFile()
{
    return [](uint32_t raw) {
        Enum value;
        SetRaw(value, raw);
        return static_cast<uint32_t>(EnumConversions::FromData(value));
    };
}

// Input 0 is itself a listed value and converts silently, while an unlisted number also gives 0.
// The result alone cannot tell the two apart, so the presence or absence of the warning is checked
// as well.
TEST(SkeletonFileEnumTest, ConversionsFollowTheirTablesAndWarnOnAnythingElse)
{
    // The bit pattern of -1, the one unlisted input that is tried with each conversion.
    const uint32_t minusOne = 0xFFFFFFFFu;
    // File and public numbers agree except for chains, where file 1 is public 13 and file 2 to 6
    // are public 5 to 9. So 9 is unknown when read as a file chain type, but as a public one it
    // maps to 6. Swapping the two directions would fail here.
    const std::vector<EnumCase> cases = {
        {"ToData(JSONSkeletonType)", FileToPublic<JSONSkeletonType>(), {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {4, minusOne},
         "Invalid JSONSkeletonType"},
        {"FromData(SkeletonType)", PublicToFile<::SkeletonType>(), {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {4, minusOne},
         "Invalid SkeletonType"},
        {"ToData(JSONNodeType)", FileToPublic<JSONNodeType>(), {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, {5, 7, minusOne},
         "Invalid JSONNodeType"},
        {"FromData(NodeType)", PublicToFile<::NodeType>(), {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, {5, minusOne},
         "Invalid NodeType"},
        {"ToData(JSONChainType)", FileToPublic<JSONChainType>(),
         {{0, 0}, {1, 13}, {2, 5}, {3, 6}, {4, 7}, {5, 8}, {6, 9}}, {7, 9, 13, minusOne}, "Invalid JSONChainType"},
        // Body chains have no file value.
        {"FromData(ChainType)", PublicToFile<::ChainType>(),
         {{0, 0}, {13, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}}, {1, 2, 3, 4, 10, 11, 12, 14, 15, 16, minusOne},
         "Invalid ChainType"},
        {"ToData(JSONSide)", FileToPublic<JSONSide>(), {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {4, 5, minusOne},
         "Invalid JSONSide"},
        {"FromData(Side)", PublicToFile<::Side>(), {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {4, minusOne}, "Invalid Side"},
        {"ToData(JSONHandMotion)", FileToPublic<JSONHandMotion>(), {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}},
         {5, minusOne}, "Invalid JSONHandMotion"},
        // The engine-internal hand motion 5 is no public value.
        {"FromData(HandMotion)", PublicToFile<::HandMotion>(), {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}},
         {5, minusOne}, "Invalid HandMotion"},
    };

    LogCapture log;
    for (const EnumCase& c : cases)
    {
        for (const auto& [input, expected] : c.mapped)
        {
            SCOPED_TRACE(std::string(c.function) + " of " + std::to_string(input));
            // Must come before the conversion; otherwise a warning left by an earlier input would
            // be counted against this one.
            log.Clear();
            EXPECT_EQ(c.convert(input), expected);
            EXPECT_TRUE(log.Lines().empty());
        }
        for (const uint32_t input : c.unknown)
        {
            SCOPED_TRACE(std::string(c.function) + " of " + std::to_string(input));
            log.Clear();
            EXPECT_EQ(c.convert(input), 0u);
            // Fatal, because the next checks index the first line and an empty log would be read
            // out of bounds. It also demands that one bad value gives exactly one line.
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Lines()[0].text, std::string("JSONEnums - ") + c.warning);
            EXPECT_EQ(log.Lines()[0].severity, s_WarnSeverity);
        }
    }
}

// Unlike the numeric conversions, the text conversions give 0 for an unknown text without logging.
// The rows try a different case, a trailing blank, an empty text and near spellings: only
// "Side_Centre" gives 3, while "Side_Center" gives 0.
TEST(SkeletonFileEnumTest, LegacyTextsAreComparedExactly)
{
    struct Row
    {
        // Returns the number of the file enumeration, which lets conversions with different result
        // types share the table.
        std::function<int32_t(const std::string&)> convert;
        std::vector<std::pair<std::string, int32_t>> texts;
    };
    const std::vector<Row> rows = {
        {[](const std::string& t) { return static_cast<int32_t>(JSONSkeletonSetupInfo::ProtoSkeletonTypeFromString(t)); },
         {{"SkeletonType_Hand", 1}, {"SkeletonType_Body", 2}, {"SkeletonType_Both", 3}, {"SkeletonType_Invalid", 0},
          {"skeletontype_hand", 0}, {"", 0}}},
        {[](const std::string& t) { return static_cast<int32_t>(JSONNodeSetup::ProtoNodeTypeFromString(t)); },
         {{"NodeType_Joint", 1}, {"NodeType_Mesh", 2}, {"NodeType_Leaf", 3}, {"NodeType_Collider", 4},
          {"nodetype_joint", 0}, {"NodeType_JOINT", 0}, {"NodeType_Joint ", 0}}},
        {[](const std::string& t) { return static_cast<int32_t>(JSONChainSetup::ProtoChainTypeFromString(t)); },
         {{"ChainType_Hand", 1}, {"ChainType_FingerThumb", 2}, {"ChainType_FingerIndex", 3},
          {"ChainType_FingerMiddle", 4}, {"ChainType_FingerRing", 5}, {"ChainType_FingerPinky", 6},
          {"ChainType_Arm", 0}, {"ChainType_Invalid", 0}}},
        {[](const std::string& t) { return static_cast<int32_t>(EnumConversions::ProtoSideTypeFromString(t)); },
         {{"Side_Left", 1}, {"Side_Right", 2}, {"Side_Centre", 3}, {"Side_Centro", 0}, {"Side_Center", 0},
          {"Side_Invalid", 0}}},
        {[](const std::string& t) { return static_cast<int32_t>(JSONChainSettingsHand::ProtoHandMotionFromString(t)); },
         {{"HandMotion_IMU", 1}, {"HandMotion_Tracker", 2}, {"HandMotion_TrackerRotationOnly", 3},
          {"HandMotion_Auto", 4}, {"HandMotion_None", 0}, {"HandMotion_imu", 0}}},
    };
    LogCapture log;
    for (const Row& row : rows)
    {
        for (const auto& [text, expected] : row.texts)
        {
            SCOPED_TRACE(text);
            EXPECT_EQ(row.convert(text), expected);
        }
    }
    // The log is not cleared between the rows, so this one check covers all the texts above, known
    // and unknown.
    EXPECT_TRUE(log.Lines().empty());
}

TEST(SkeletonFileTextTest, StringToCharPtrCutsToTheCapacity)
{
    struct Row
    {
        std::string text;
        // Counts the terminating zero too: at most capacity - 1 characters of the text are kept.
        unsigned int capacity;
        std::string stored;
    };
    // "hand" needs five bytes with its zero, so capacity 5 keeps it whole, 4 leaves "han", and 1
    // has room for the zero alone. At capacity 256, a text of 300 characters is cut to 255 and one
    // of 255 fits exactly.
    const std::vector<Row> rows = {
        {"hand", 8, "hand"}, {"hand", 5, "hand"}, {"hand", 4, "han"}, {"hand", 1, ""}, {"", 8, ""},
        {std::string(300, 'n'), 256, std::string(255, 'n')}, {std::string(255, 'n'), 256, std::string(255, 'n')},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text.size());
        // The four extra bytes behind the capacity act as a guard: they start as '#' and must
        // still be '#' after the call.
        std::vector<char> buffer(row.capacity + 4, '#');
        MethodsToMove::StringToCharPtr(row.text, buffer.data(), row.capacity);
        EXPECT_EQ(std::string(buffer.data()), row.stored);
        // Nothing is written past the capacity.
        EXPECT_EQ(std::string(buffer.data() + row.capacity, 4), "####");
    }
    // With capacity 0 there is no room even for the zero, so the call must write nothing at all.
    char untouched = '#';
    MethodsToMove::StringToCharPtr("x", &untouched, 0);
    EXPECT_EQ(untouched, '#');

    // Reading a public text stops at its zero or at the end of the array.
    const char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(MethodsToMove::CharArrayToString(full, sizeof(full)), "abcd");
    // The zero at index 1 ends the text, so 'c' and 'd' are not read although the size passed in
    // covers them.
    const char shorter[4] = {'a', '\0', 'c', 'd'};
    EXPECT_EQ(MethodsToMove::CharArrayToString(shorter, sizeof(shorter)), "a");
}

// ---------------------------------------------------------------- nodes

TEST(SkeletonFileNodeTest, WritesEveryMemberInKeyOrder)
{
    // The settings are left unset here, and the writer puts them down as null instead of leaving
    // them out, so both keys appear in the expected text.
    JSONNodeSetup node;
    node.id = 3;
    node.name = "index_03_l";
    node.nodeType = JSONNodeType::Joint;
    node.parentID = 2;
    // The fractions are sums of powers of two, which a float holds exactly, so the printed numbers
    // have no rounding digits. The glm::quat constructor takes w first.
    node.transform = JSONTransform(glm::vec3(-0.5f, 0.25f, 0.0f), glm::quat(1, 0, 0, 0), glm::vec3(1, 1, 1));
    EXPECT_EQ(Compact(node.ToJSON()),
              R"({"id":3,"name":"index_03_l","nodeSettings":{"leaf":null,"rotationOffset":null},"nodeType":1,)"
              R"("parentID":2,"transform":{"position":{"x":-0.5,"y":0.25,"z":0.0},)"
              R"("rotation":{"w":1.0,"x":0.0,"y":0.0,"z":0.0},"scale":{"x":1.0,"y":1.0,"z":1.0}}})");

    // A settings part is present when its pointer is set; with both set, the writer puts objects
    // where it wrote null before.
    node.nodeSettings.rotationOffset = std::make_unique<JSONNodeSettings_RotationOffset>();
    node.nodeSettings.rotationOffset->value = glm::quat(0.5f, 0.25f, -0.25f, 0.75f);
    node.nodeSettings.leaf = std::make_unique<JSONNodeSettings_Leaf>();
    node.nodeSettings.leaf->direction = glm::vec3(0, 0, -1);
    node.nodeSettings.leaf->length = 0.125f;
    EXPECT_EQ(Compact(node.nodeSettings.ToJSON()),
              R"({"leaf":{"direction":{"x":0.0,"y":0.0,"z":-1.0},"length":0.125},)"
              R"("rotationOffset":{"value":{"w":0.5,"x":0.25,"y":-0.25,"z":0.75}}})");

    // What was written reads back equal.
    const std::unique_ptr<JSONNodeSetup> back(JSONNodeSetup::FromJSON(node.ToJSON()));
    // The copy owns its own rotation offset and leaf, at other addresses, so this holds only if
    // equality compares what the pointers lead to and not the pointers themselves.
    EXPECT_TRUE(*back == node);
}

// An absent member and a null one must read alike. An empty object is different: it makes the part
// exist, with its numbers at 0.
TEST(SkeletonFileNodeTest, ReadsMissingAndNullMembersAsDefaults)
{
    struct Row
    {
        const char* json;
        uint32_t id;
        std::string name;
        // Signed, since the model keeps a number such as -1 as the file gave it.
        int32_t nodeType;
        glm::vec3 position;
        glm::vec3 scale;
        bool hasRotationOffset;
        glm::quat rotationOffset;
        bool hasLeaf;
    };
    const glm::vec3 zero(0, 0, 0);
    // Fills the rotation column of rows that expect no offset; the check below skips it for them.
    const glm::quat identity(1, 0, 0, 0);
    // "rotationOffset": {} gives the quaternion 0, 0, 0, 0 and not the identity. In the row with
    // only w 1 and y 0.5, x and z are filled with 0. A transform with only scale y 3 likewise gets
    // the scale 0, 3, 0, so no component falls back to 1.
    const std::vector<Row> rows = {
        // No transform: every component 0, the scale too.
        {R"({})", 0, "", 0, zero, zero, false, identity, false},
        {R"(null)", 0, "", 0, zero, zero, false, identity, false},
        {R"({"id": null, "name": null, "nodeType": null, "parentID": null})", 0, "", 0, zero, zero, false, identity,
         false},
        {R"({"id": 9, "name": "tip", "nodeType": -1, "transform": {"position": {"x": 2}, "scale": {"y": 3}}})", 9,
         "tip", -1, {2, 0, 0}, {0, 3, 0}, false, identity, false},
        {R"({"nodeSettings": {"rotationOffset": {}}})", 0, "", 0, zero, zero, true, glm::quat(0, 0, 0, 0), false},
        {R"({"nodeSettings": {"rotationOffset": {"value": {"w": 1, "y": 0.5}}, "leaf": null}})", 0, "", 0, zero, zero,
         true, glm::quat(1, 0, 0.5f, 0), false},
        {R"({"nodeSettings": {"rotationOffset": null, "leaf": {}}})", 0, "", 0, zero, zero, false, identity, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.json);
        const std::unique_ptr<JSONNodeSetup> node(JSONNodeSetup::FromJSON(Parse(row.json)));
        EXPECT_EQ(node->id, row.id);
        EXPECT_EQ(node->name, row.name);
        // Reading does not check the enumeration: -1 stays -1 in the model and is judged only when
        // ToData runs.
        EXPECT_EQ(static_cast<int32_t>(node->nodeType), row.nodeType);
        EXPECT_EQ(node->parentID, 0u);
        EXPECT_EQ(node->transform.position, row.position);
        EXPECT_EQ(node->transform.scale, row.scale);
        // Fatal on a mismatch, because the block below dereferences the pointer when the row
        // expects one.
        ASSERT_EQ(node->nodeSettings.rotationOffset != nullptr, row.hasRotationOffset);
        if (row.hasRotationOffset)
        {
            EXPECT_TRUE(node->nodeSettings.rotationOffset->value == row.rotationOffset);
        }
        ASSERT_EQ(node->nodeSettings.leaf != nullptr, row.hasLeaf);
        if (row.hasLeaf)
        {
            EXPECT_EQ(node->nodeSettings.leaf->direction, zero);
            EXPECT_EQ(node->nodeSettings.leaf->length, 0.0f);
        }
    }
}

TEST(SkeletonFileNodeTest, PublicNodeGetsACheckedTypeAndACutName)
{
    struct Row
    {
        int32_t fileType;
        std::size_t nameLength;
        uint32_t publicType;
        // The characters left after the cut: the public name holds 255 and a terminating zero, so
        // 300 become 255.
        std::size_t storedLength;
        bool warns;
    };
    // File type 4 is the highest listed one and passes silently; 7 and -1 become public type 0
    // with one warning. The last row also covers an empty name.
    const std::vector<Row> rows = {
        {4, 255, 4, 255, false},
        {1, 300, 1, 255, false},
        {7, 3, 0, 3, true},
        {-1, 0, 0, 0, true},
    };
    LogCapture log;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.fileType);
        log.Clear();
        JSONNodeSetup node;
        node.id = 12;
        node.parentID = 11;
        node.nodeType = static_cast<JSONNodeType>(row.fileType);
        for (std::size_t i = 0; i < row.nameLength; ++i)
        {
            // The letters run through the alphabet and repeat, so a copy that started at a wrong
            // offset would show, which a run of one letter would hide.
            node.name.push_back(static_cast<char>('a' + i % 26));
        }
        const std::unique_ptr<NodeSetup> data(node.ToData());
        EXPECT_EQ(data->id, 12u);
        EXPECT_EQ(data->parentID, 11u);
        EXPECT_EQ(Raw(data->type), row.publicType);
        EXPECT_EQ(std::string(data->name), node.name.substr(0, row.storedLength));
        // This counts the warnings under the tag and the next line counts the expected text.
        // Together they show that the one warning is the right one and no other came with it.
        EXPECT_EQ(Warnings(log, "JSONEnums"), row.warns ? 1u : 0u);
        EXPECT_EQ(log.Count("JSONEnums - Invalid JSONNodeType"), row.warns ? 1u : 0u);
    }
}

TEST(SkeletonFileNodeTest, NodeSettingsCarryTheRotationOffsetAndTheLeafOnly)
{
    struct Row
    {
        // A bit mask that tells which parts of the public record are in use.
        uint32_t usedSettings;
        // The input mask with only bits 4 and 8 kept: 5 is 4 + 1 and gives 4, 15 gives 12, and
        // 0xFFFFFFF0 has none of the four low bits and gives 0. Unknown high bits are dropped
        // without an error.
        uint32_t usedAfterRoundTrip;
    };
    // 1 IK and 2 foot are not stored; 4 rotation offset and 8 leaf are.
    const std::vector<Row> rows = {{0, 0}, {1, 0}, {2, 0}, {4, 4}, {5, 4}, {8, 8}, {15, 12}, {0xFFFFFFF0u, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.usedSettings);
        NodeSettings settings;
        NodeSettings_Init(&settings);
        settings.usedSettings = row.usedSettings;
        // The parts are filled whatever the mask says, so a conversion that copied a part without
        // looking at its bit would leave a value behind that the checks below catch.
        settings.ik.aimOffset = 3.0f;
        settings.foot.heightFromGround = 0.25f;
        settings.rotationOffset.value = KalvoQuaternion{0.5f, 0.5f, -0.5f, 0.5f};
        settings.leaf.direction = KalvoVec3{1, 2, 3};
        settings.leaf.length = 0.75f;

        // Between the two conversions the mask exists only as set or null pointers in the model;
        // ToData has to build it again from them.
        const std::unique_ptr<JSONNodeSettings> model(JSONNodeSettings::FromData(settings));
        const std::unique_ptr<NodeSettings> back(model->ToData());
        EXPECT_EQ(back->usedSettings, row.usedAfterRoundTrip);
        // Has to be 0 even for masks with bit 1 set, where 3.0 went in, because the model has no
        // place for this part.
        EXPECT_EQ(back->ik.aimOffset, 0.0f);
        EXPECT_EQ(back->foot.heightFromGround, 0.0f);
        if ((row.usedAfterRoundTrip & 4) != 0)
        {
            EXPECT_EQ(back->rotationOffset.value.w, 0.5f);
            EXPECT_EQ(back->rotationOffset.value.y, -0.5f);
        }
        else
        {
            // A part that is not in use must come back as zero bytes, not with the numbers put in
            // above.
            EXPECT_TRUE(AllBytesZero(&back->rotationOffset, sizeof(back->rotationOffset)));
        }
        if ((row.usedAfterRoundTrip & 8) != 0)
        {
            EXPECT_EQ(back->leaf.direction.z, 3.0f);
            EXPECT_EQ(back->leaf.length, 0.75f);
        }
        else
        {
            EXPECT_TRUE(AllBytesZero(&back->leaf, sizeof(back->leaf)));
        }
    }
}

TEST(SkeletonFileNodeTest, EqualityComparesEveryField)
{
    JSONNodeSettings_Leaf a;
    a.direction = glm::vec3(1, 0, 0);
    a.length = 1.0f;
    JSONNodeSettings_Leaf b;
    b.direction = glm::vec3(1, 0, 0);
    b.length = 2.0f;
    EXPECT_TRUE(a != b);
    b.length = 1.0f;
    EXPECT_TRUE(a == b);
    // NaN differs from itself, so two leaves with the same NaN length are unequal. This holds only
    // while the lengths are compared as floats; a comparison of bytes would call them equal.
    b.length = std::numeric_limits<float>::quiet_NaN();
    a.length = b.length;
    EXPECT_FALSE(a == b);

    JSONNodeSettings withLeaf;
    withLeaf.leaf = std::make_unique<JSONNodeSettings_Leaf>();
    const JSONNodeSettings without;
    // One side has a leaf and the other a null pointer: equality must settle this without
    // dereferencing the null. The next line covers null on both sides.
    EXPECT_TRUE(withLeaf != without);
    EXPECT_TRUE(without == JSONNodeSettings());

    JSONNodeSetup x;
    JSONNodeSetup y;
    EXPECT_TRUE(x == y);
    // Changes a single component two levels down, which the node's equality must reach through the
    // transform.
    y.transform.scale.z = 2.0f;
    EXPECT_TRUE(x != y);
}

// ---------------------------------------------------------------- chains

ChainSetup PublicChain(uint32_t id, ::ChainType type, ::ChainType settingsType)
{
    ChainSetup chain;
    // Has to run first, since it fills in the defaults that the callers rely on, such as the
    // metacarpal bone id of -1 that the finger row expects without setting it.
    ChainSetup_Init(&chain);
    chain.id = id;
    chain.type = type;
    chain.dataType = type;
    chain.side = Side_Left;
    // Kept apart from the chain's own type because this field decides which settings part is
    // stored; a caller can make the two disagree.
    chain.settings.chainType = settingsType;
    return chain;
}

TEST(SkeletonFileChainTest, WritesChainsAsTheirKindAsks)
{
    struct Row
    {
        const char* description;
        ChainSetup chain;
        const char* json;
    };
    ChainSetup finger = PublicChain(3, ChainType_FingerIndex, ChainType_FingerIndex);
    finger.nodeIdsUsed = 2;
    finger.nodeIDs[0] = 5;
    finger.nodeIDs[1] = 6;
    finger.nodeIDs[2] = 99;  // past the number in use
    finger.settings.finger.handChainId = 1;
    finger.settings.hand.fingerChainIdsUsed = 1;  // a finger chain keeps no hand part
    ChainSetup hand = PublicChain(1, ChainType_Hand, ChainType_Hand);
    hand.settings.hand.handMotion = HandMotion_Auto;
    ChainSetup handWithIDs = hand;
    // The id itself is not set, so the slot still holds the 0 from the initialisation and the text
    // shows [0].
    handWithIDs.nodeIdsUsed = 1;
    handWithIDs.settings.hand.fingerChainIdsUsed = 2;
    // The ids stand in falling order, so the expected [3,2] also shows that the list is not
    // sorted.
    handWithIDs.settings.hand.fingerChainIds[0] = 3;
    handWithIDs.settings.hand.fingerChainIds[1] = 2;
    // A settings record of type 0 loses its hand part.
    ChainSetup handWithoutSettingsType = hand;
    handWithoutSettingsType.settings.chainType = ChainType_Invalid;

    // Empty id lists are left out of the text altogether, while an unused settings part is written
    // as null. Types appear with their file numbers, so public 13 is written as 1 and FingerIndex,
    // public 6, as 3. The metacarpal id -1 is written as the unsigned 4294967295.
    const std::vector<Row> rows = {
        {"finger, metacarpal -1", finger,
         R"({"dataIndex":0,"dataType":3,"id":3,"nodeIDs":[5,6],"settings":{"chainType":3,)"
         R"("finger":{"handChainID":1,"metacarpalBoneID":4294967295,"useLeafAtEnd":false},"hand":null},)"
         R"("side":1,"type":3})"},
        {"hand without ids", hand,
         R"({"dataIndex":0,"dataType":1,"id":1,"settings":{"chainType":1,"finger":null,)"
         R"("hand":{"handMotionType":4}},"side":1,"type":1})"},
        {"hand with ids", handWithIDs,
         R"({"dataIndex":0,"dataType":1,"id":1,"nodeIDs":[0],"settings":{"chainType":1,"finger":null,)"
         R"("hand":{"fingerChainIDs":[3,2],"handMotionType":4}},"side":1,"type":1})"},
        {"settings type 0", handWithoutSettingsType,
         R"({"dataIndex":0,"dataType":1,"id":1,"settings":{"chainType":0,"finger":null,"hand":null},)"
         R"("side":1,"type":1})"},
    };
    LogCapture log;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.description);
        const std::unique_ptr<JSONChainSetup> model(JSONChainSetup::FromData(row.chain));
        EXPECT_EQ(Compact(model->ToJSON()), row.json);

        // Read back and converted, the chain keeps what the file stores.
        const std::unique_ptr<JSONChainSetup> read(JSONChainSetup::FromJSON(Parse(row.json)));
        // The model read from the literal text must equal the one made from the public record, so
        // reading is checked against the expected text and not against the writer's own output.
        EXPECT_TRUE(*read == *model);
        const std::unique_ptr<ChainSetup> data(read->ToData());
        EXPECT_EQ(data->id, row.chain.id);
        EXPECT_EQ(Raw(data->type), Raw(row.chain.type));
        EXPECT_EQ(data->nodeIdsUsed, row.chain.nodeIdsUsed);
        EXPECT_EQ(std::vector<uint32_t>(data->nodeIDs, data->nodeIDs + data->nodeIdsUsed),
                  std::vector<uint32_t>(row.chain.nodeIDs, row.chain.nodeIDs + row.chain.nodeIdsUsed));
        // The first slot past the ids in use must be 0. For the finger chain this is index 2,
        // where the source record held 99.
        EXPECT_EQ(data->nodeIDs[data->nodeIdsUsed], 0u);
    }
    EXPECT_TRUE(log.Lines().empty());

    // The model is a temporary that dies at the end of this statement, so the record used below
    // must own its data.
    const std::unique_ptr<ChainSetup> fingerBack(
        std::unique_ptr<JSONChainSetup>(JSONChainSetup::FromData(finger))->ToData());
    // 4294967295 in the model turns back into -1 in the signed public field.
    EXPECT_EQ(fingerBack->settings.finger.metacarpalBoneId, -1);
    EXPECT_EQ(fingerBack->settings.finger.handChainId, 1);
    EXPECT_EQ(fingerBack->settings.hand.fingerChainIdsUsed, 0);
}

TEST(SkeletonFileChainTest, ConvertsFileChainsWithCheckedEnumerations)
{
    struct Row
    {
        const char* json;
        uint32_t type;
        uint32_t dataType;
        uint32_t side;
        uint32_t settingsType;
        // The texts without their tag, in the order in which they must be logged.
        std::vector<std::string> warnings;
    };
    // A missing member reads as 0, which is a listed value and gives no warning, so the second row
    // expects settings type 0 in silence. In the third row type, dataType and the settings'
    // chainType are each unknown and each warn, while side 1 still converts: one bad member does
    // not stop the others.
    const std::vector<Row> rows = {
        {R"({"type": 1, "dataType": 1, "side": 2, "settings": {"chainType": 1}})", 13, 13, 2, 13, {}},
        {R"({"type": 6, "dataType": 2, "side": 3})", 9, 5, 3, 0, {}},
        {R"({"type": 9, "dataType": 9, "side": 1, "settings": {"chainType": 7}})", 0, 0, 1, 0,
         {"Invalid JSONChainType", "Invalid JSONChainType", "Invalid JSONChainType"}},
        {R"({"type": 2, "dataType": 2, "side": 5})", 5, 5, 0, 0, {"Invalid JSONSide"}},
        {R"({"type": 1, "settings": {"chainType": 1, "hand": {"handMotionType": 9}}})", 13, 0, 0, 13,
         {"Invalid JSONHandMotion"}},
    };
    LogCapture log;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.json);
        log.Clear();
        const std::unique_ptr<JSONChainSetup> model(JSONChainSetup::FromJSON(Parse(row.json)));
        const std::unique_ptr<ChainSetup> data(model->ToData());
        EXPECT_EQ(Raw(data->type), row.type);
        EXPECT_EQ(Raw(data->dataType), row.dataType);
        EXPECT_EQ(Raw(data->side), row.side);
        EXPECT_EQ(Raw(data->settings.chainType), row.settingsType);
        // Fatal, since the loop indexes both lists by the expected count.
        ASSERT_EQ(log.Lines().size(), row.warnings.size());
        for (std::size_t i = 0; i < row.warnings.size(); ++i)
        {
            EXPECT_EQ(log.Lines()[i].text, "JSONEnums - " + row.warnings[i]);
        }
    }

    // A chain without settings converts to all-zero public settings.
    const std::unique_ptr<JSONChainSetup> bare(JSONChainSetup::FromJSON(Parse(R"({"id": 4})")));
    const std::unique_ptr<ChainSetup> data(bare->ToData());
    // Zero bytes also mean a metacarpal id of 0 here, unlike the -1 that ChainSetup_Init leaves in
    // a fresh record.
    EXPECT_TRUE(AllBytesZero(&data->settings, sizeof(data->settings)));
    EXPECT_EQ(data->id, 4u);
}

TEST(SkeletonFileChainTest, IDListsNeverGoPastThePublicSlots)
{
    // Public records that claim more than their slots hold.
    ChainSetup chain = PublicChain(2, ChainType_Hand, ChainType_Hand);
    // Each slot gets its own number, so the check on the model's list can tell that slot i landed
    // at position i.
    for (uint32_t i = 0; i < HUBRASDK_MAX_CHAIN_NODES; ++i)
    {
        chain.nodeIDs[i] = 100 + i;
    }
    for (int32_t i = 0; i < HUBRASDK_MAX_SUB_CHAINS; ++i)
    {
        chain.settings.hand.fingerChainIds[i] = 10 + i;
    }
    struct Row
    {
        uint32_t nodeIdsUsed;
        // Signed in the public record, unlike the node count, so a negative count is possible and
        // has to read as no ids.
        int32_t fingerChainIdsUsed;
        std::size_t nodeIDs;
        std::size_t fingerChainIDs;
    };
    // The limits are 32 node ids and 10 finger chains: counts of 33 and 0xFFFFFFFF give 32, and 11
    // and 12 give 10. The count -3 must be tested while still signed; taken as unsigned it would
    // be huge and be cut to 10 instead of 0.
    const std::vector<Row> fromData = {
        {32, 10, 32, 10}, {33, 11, 32, 10}, {0xFFFFFFFFu, 12, 32, 10}, {3, -3, 3, 0}, {0, 0, 0, 0},
    };
    for (const Row& row : fromData)
    {
        SCOPED_TRACE(row.nodeIdsUsed);
        chain.nodeIdsUsed = row.nodeIdsUsed;
        chain.settings.hand.fingerChainIdsUsed = row.fingerChainIdsUsed;
        const std::unique_ptr<JSONChainSetup> model(JSONChainSetup::FromData(chain));
        // Fatal, because the loop below reads as many entries as the row names.
        ASSERT_EQ(model->nodeIDs.size(), row.nodeIDs);
        ASSERT_TRUE(model->settings.hand);
        ASSERT_EQ(model->settings.hand->fingerChainIDs.size(), row.fingerChainIDs);
        for (std::size_t i = 0; i < row.nodeIDs; ++i)
        {
            EXPECT_EQ(model->nodeIDs[i], 100 + i);
        }
    }

    // Model lists longer than the slots (the loader refuses such files; a
    // model built in code is cut).
    JSONChainSetup model;
    model.settings.chainType = JSONChainType::Hand;
    model.settings.hand = std::make_unique<JSONChainSettingsHand>();
    for (uint32_t i = 0; i < 40; ++i)
    {
        model.nodeIDs.push_back(i);
        // Shifted by one against the node ids, so the two lists cannot be mistaken for each other.
        model.settings.hand->fingerChainIDs.push_back(i + 1);
    }
    const std::unique_ptr<ChainSetup> data(model.ToData());
    EXPECT_EQ(data->nodeIdsUsed, 32u);
    // Slot 31 holds 31, and finger slot 9 below holds 10: the first entries are kept in place and
    // the tail of the 40 is dropped.
    EXPECT_EQ(data->nodeIDs[31], 31u);
    EXPECT_EQ(data->settings.hand.fingerChainIdsUsed, 10);
    EXPECT_EQ(data->settings.hand.fingerChainIds[9], 10);
    // The fields behind the arrays are untouched.
    EXPECT_EQ(Raw(data->settings.hand.handMotion), 0u);
    // A copy that ran on behind its array would leave an id in one of these fields.
    EXPECT_EQ(Raw(data->side), 0u);
}

// ---------------------------------------------------------------- root

TEST(SkeletonFileRootTest, ReadsDefaultsForMissingMembers)
{
    struct Row
    {
        const char* json;
        std::string name;
        std::size_t nodes;
        std::size_t chains;
    };
    // An absent name gives "Default", but a null name gives the empty text, so null and absent
    // differ here, unlike in the nodes.
    const std::vector<Row> rows = {
        {R"({})", "Default", 0, 0},
        {R"(null)", "Default", 0, 0},
        {R"({"setupInfo": {}})", "Default", 0, 0},
        {R"({"setupInfo": {"name": null}})", "", 0, 0},
        {R"({"setupInfo": {"name": "body"}, "nodes": [{}, {}], "chains": [{}]})", "body", 2, 1},
        // Lists that are not lists read as empty.
        {R"({"nodes": 5, "chains": "chains"})", "Default", 0, 0},
        {R"({"nodes": true, "chains": {}})", "Default", 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.json);
        const std::unique_ptr<JSONSkeletonSetup> model(JSONSkeletonSetup::FromJSON(Parse(row.json)));
        EXPECT_EQ(model->setupInfo.name, row.name);
        EXPECT_EQ(model->setupInfo.skeletonType, JSONSkeletonType::Invalid);
        EXPECT_FALSE(model->setupInfo.skeletonSettings.scaleToTarget);
        EXPECT_FALSE(model->setupInfo.skeletonSettings.useEndPointApproximations);
        // The targets are pointers, so this and the next two checks ask for null: no target is
        // made up when the file names none.
        EXPECT_FALSE(model->setupInfo.skeletonSettings.targetUserData);
        EXPECT_FALSE(model->setupInfo.skeletonSettings.targetUserIndexData);
        EXPECT_FALSE(model->setupInfo.skeletonSettings.targetGloveData);
        EXPECT_EQ(model->nodes.size(), row.nodes);
        EXPECT_EQ(model->chains.size(), row.chains);

        const std::unique_ptr<KalvoSDK::SkeletonSetup> setup(model->ToData());
        EXPECT_EQ(setup->info.id, 0u);
        // The default name must reach the public record too, and not only the model.
        EXPECT_EQ(std::string(setup->info.name), row.name);
        EXPECT_EQ(setup->nodes.size(), row.nodes);
        EXPECT_EQ(setup->chains.size(), row.chains);
        EXPECT_TRUE(setup->colliders.empty());
        EXPECT_TRUE(setup->meshes.empty());
    }
}

// Besides wrong kinds, the documents hold numbers out of range: -1 for an unsigned id, 3000000000
// for a signed 32-bit type and 1.5e10 for an unsigned 32-bit id. For a list, an object with
// members raises, while the empty object in the test above reads as an empty list.
TEST(SkeletonFileRootTest, MembersOfTheWrongKindRaise)
{
    // The model does not catch; the loader refuses such files.
    const std::vector<const char*> documents = {
        R"([])",
        R"(5)",
        R"({"setupInfo": []})",
        R"({"setupInfo": {"name": []}})",
        R"({"setupInfo": {"skeletonType": "hand"}})",
        R"({"setupInfo": {"skeletonSettings": {"scaleToTarget": "yes"}}})",
        R"({"setupInfo": {"skeletonSettings": {"targetUserData": 3}}})",
        R"({"nodes": {"a": {}}})",
        R"({"nodes": [5]})",
        R"({"nodes": [{"id": "x"}]})",
        R"({"nodes": [{"id": -1}]})",
        R"({"nodes": [{"nodeType": 3000000000}]})",
        R"({"nodes": [{"transform": []}]})",
        R"({"nodes": [{"transform": {"position": {"x": "1"}}}]})",
        R"({"nodes": [{"nodeSettings": {"leaf": {"length": {}}}}]})",
        R"({"chains": [{"nodeIDs": {"a": 1}}]})",
        R"({"chains": [{"nodeIDs": [1, "2"]}]})",
        R"({"chains": [{"settings": {"hand": {"fingerChainIDs": [-4]}}}]})",
        R"({"chains": [{"settings": {"finger": {"metacarpalBoneID": 1.5e10}}}]})",
    };
    for (const char* document : documents)
    {
        SCOPED_TRACE(document);
        // Parsed outside the throwing check, so that only FromJSON can satisfy it.
        const Json::Value json = Parse(document);
        EXPECT_THROW(std::unique_ptr<JSONSkeletonSetup>(JSONSkeletonSetup::FromJSON(json)), Json::LogicError);
    }
}

TEST(SkeletonFileRootTest, SettingsStoreOneTargetOfThePublicRecord)
{
    struct Row
    {
        // A raw number, because 99 names no target and has to be written by bytes.
        uint32_t targetType;
        const char* json;
        // Differs from targetType for 3 and 99: neither leaves a target in the file, so both read
        // back as 0.
        uint32_t readBackType;
    };
    const std::vector<Row> rows = {
        {0, R"({"scaleToTarget":true,"targetGloveData":null,"targetUserData":null,"targetUserIndexData":null,)"
            R"("useEndPointApproximations":false})",
         0},
        {1, R"({"scaleToTarget":true,"targetGloveData":null,"targetUserData":{"userID":11},"targetUserIndexData":null,)"
            R"("useEndPointApproximations":false})",
         1},
        {2, R"({"scaleToTarget":true,"targetGloveData":null,"targetUserData":null,"targetUserIndexData":{"userIndex":22},)"
            R"("useEndPointApproximations":false})",
         2},
        // Animations are not stored.
        {3, R"({"scaleToTarget":true,"targetGloveData":null,"targetUserData":null,"targetUserIndexData":null,)"
            R"("useEndPointApproximations":false})",
         0},
        {4, R"({"scaleToTarget":true,"targetGloveData":{"gloveID":44},"targetUserData":null,"targetUserIndexData":null,)"
            R"("useEndPointApproximations":false})",
         4},
        {99, R"({"scaleToTarget":true,"targetGloveData":null,"targetUserData":null,"targetUserIndexData":null,)"
             R"("useEndPointApproximations":false})",
         0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.targetType);
        SkeletonSettings settings;
        SkeletonSettings_Init(&settings);
        settings.scaleToTarget = true;
        SetRaw(settings.targetType, row.targetType);
        // All four targets get a value, so the text shows that targetType alone selects what is
        // written.
        settings.skeletonTargetUserData.userID = 11;
        settings.skeletonTargetUserIndexData.userIndex = 22;
        std::strcpy(settings.skeletonTargetAnimationData.id, "wave");
        settings.skeletonTargetGloveData.gloveID = 44;

        const std::unique_ptr<JSONSkeletonSettings> model(JSONSkeletonSettings::FromData(settings));
        EXPECT_EQ(Compact(model->ToJSON()), row.json);
        // Reads the literal text instead of the model just written, so an error shared by writer
        // and reader could not cancel out.
        const std::unique_ptr<SkeletonSettings> back(
            std::unique_ptr<JSONSkeletonSettings>(JSONSkeletonSettings::FromJSON(Parse(row.json)))->ToData());
        EXPECT_EQ(Raw(back->targetType), row.readBackType);
        EXPECT_TRUE(back->scaleToTarget);
        EXPECT_FALSE(back->useEndPointApproximations);
        // Only the selected target may carry its number; the other records must come back as 0 and
        // not as what went in.
        EXPECT_EQ(back->skeletonTargetUserData.userID, row.readBackType == 1 ? 11u : 0u);
        EXPECT_EQ(back->skeletonTargetUserIndexData.userIndex, row.readBackType == 2 ? 22u : 0u);
        EXPECT_EQ(back->skeletonTargetGloveData.gloveID, row.readBackType == 4 ? 44u : 0u);
        EXPECT_EQ(back->skeletonTargetAnimationData.id[0], '\0');
    }

    // With several targets in the file, the first in the order user id, user
    // index, glove id wins.
    const std::unique_ptr<JSONSkeletonSettings> both(JSONSkeletonSettings::FromJSON(
        Parse(R"({"targetUserData": {"userID": 5}, "targetGloveData": {"gloveID": 6}})")));
    const std::unique_ptr<SkeletonSettings> data(both->ToData());
    EXPECT_EQ(Raw(data->targetType), 1u);
    EXPECT_EQ(data->skeletonTargetUserData.userID, 5u);
    // The losing glove id 6 is not copied at all, so the record never holds a target beside the
    // one its type names.
    EXPECT_EQ(data->skeletonTargetGloveData.gloveID, 0u);
}

TEST(SkeletonFileRootTest, PublicSetupKeepsInfoNodesAndChainsOnly)
{
    KalvoSDK::SkeletonSetup setup;
    SkeletonSetupInfo_Init(&setup.info);
    // Has no place in the file, so it must come back as 0.
    setup.info.id = 77;
    SetRaw(setup.info.type, 4);  // no such skeleton type
    std::memset(setup.info.name, 'x', sizeof(setup.info.name));  // no terminating zero
    for (uint32_t i = 0; i < 3; ++i)
    {
        auto node = std::make_unique<NodeSetup>();
        NodeSetup_Init(node.get());
        // Gives the ids 10, 9 and 8; the falling order would reveal a conversion that sorted the
        // nodes.
        node->id = 10 - i;
        node->type = NodeType_Joint;
        setup.nodes.push_back(std::move(node));
    }
    auto chain = std::make_unique<ChainSetup>(PublicChain(1, ChainType_Hand, ChainType_Hand));
    setup.chains.push_back(std::move(chain));
    // One collider and one mesh go in, so that finding both lists empty at the end shows they were
    // dropped.
    setup.colliders.push_back(std::make_unique<ColliderSetup>());
    setup.meshes.push_back(std::make_unique<KalvoSDK::MeshSetup>(1));

    LogCapture log;
    const std::unique_ptr<JSONSkeletonSetup> model(JSONSkeletonSetup::FromData(setup));
    EXPECT_EQ(log.Count("JSONEnums - Invalid SkeletonType"), 1u);
    // Without a terminating zero the name is read to the end of its 256-byte array and no further.
    // On the way back one byte is needed for the zero, which leaves 255 characters.
    EXPECT_EQ(model->setupInfo.name, std::string(256, 'x'));
    const std::unique_ptr<KalvoSDK::SkeletonSetup> back(model->ToData());
    EXPECT_EQ(back->info.id, 0u);
    EXPECT_EQ(Raw(back->info.type), 0u);
    EXPECT_EQ(std::string(back->info.name), std::string(255, 'x'));
    ASSERT_EQ(back->nodes.size(), 3u);
    EXPECT_EQ(back->nodes[0]->id, 10u);
    EXPECT_EQ(back->nodes[2]->id, 8u);
    ASSERT_EQ(back->chains.size(), 1u);
    EXPECT_EQ(Raw(back->chains[0]->type), static_cast<uint32_t>(ChainType_Hand));
    EXPECT_TRUE(back->colliders.empty());
    EXPECT_TRUE(back->meshes.empty());

    // An empty setup writes the setup info alone; JSON type 4 is refused on
    // the way in.
    const std::unique_ptr<JSONSkeletonSetup> empty(JSONSkeletonSetup::FromJSON(Parse(R"({"setupInfo": {"skeletonType": 4}})")));
    // The model writes type 4 as it was read, since neither FromJSON nor ToJSON checks it. Empty
    // lists are left out, so there is no "nodes" or "chains" key.
    EXPECT_EQ(Compact(empty->ToJSON()),
              R"({"setupInfo":{"name":"Default","skeletonSettings":{"scaleToTarget":false,"targetGloveData":null,)"
              R"("targetUserData":null,"targetUserIndexData":null,"useEndPointApproximations":false},)"
              R"("skeletonType":4}})");
    log.Clear();
    // The unlisted type is caught only here, where it becomes 0 and gives one warning.
    const std::unique_ptr<KalvoSDK::SkeletonSetup> emptyData(empty->ToData());
    EXPECT_EQ(Raw(emptyData->info.type), 0u);
    EXPECT_EQ(log.Count("JSONEnums - Invalid JSONSkeletonType"), 1u);
}

// ---------------------------------------------------------------- legacy layout

TEST(SkeletonFileLegacyTest, ReadsTheLegacyLayout)
{
    // Mixes keys of the current layout with legacy ones to show which are read. "setupInfo",
    // "targetUserData", "nodeType" and "fingerChainIDs" must have no effect; their legacy places
    // are the root's "name" and "type", "skeletonTarget..." keys, the node's "type" and
    // "fingerChainIds".
    const char* document = R"({
        "name": "legacy hand", "type": "SkeletonType_Hand",
        "setupInfo": {"name": "ignored", "skeletonType": 2},
        "settings": {"scaleToTarget": true, "skeletonTargetGloveData": {"gloveID": 9},
                     "targetUserData": {"userID": 3}},
        "nodes": [
            {"id": 0, "name": "hand", "type": "NodeType_Joint", "parentID": 0,
             "transform": {"position": {"x": 1}, "rotation": {"w": 1}, "scale": {"x": 1, "y": 1, "z": 1}},
             "nodeSettings": {"leaf": {"direction": {"x": -1}, "length": 0.5}}},
            {"id": 1, "type": "nodetype_joint", "nodeType": 1}
        ],
        "chains": [
            {"id": 1, "type": "ChainType_Hand", "dataType": "ChainType_Hand", "side": "Side_Centre", "nodeIDs": [0],
             "settings": {"hand": {"fingerChainIds": [2, 3], "handMotion": "HandMotion_Tracker"}}},
            {"id": 2, "type": "ChainType_FingerIndex", "side": "Side_Cenrte", "dataIndex": 4,
             "settings": {"finger": {"useLeafAtEnd": true, "metacarpalBoneId": -1, "handChainId": -1}}},
            {"id": 3, "type": "ChainType_FingerIndex", "side": "Side_Right",
             "settings": {"type": "ChainType_Hand", "hand": {"fingerChainIDs": [7]},
                          "finger": {"metacarpalBoneId": 6, "handChainId": 1}}}
        ]
    })";
    const std::unique_ptr<JSONSkeletonSetup> model(JSONSkeletonSetup::FromProtoJSON(Parse(document)));
    EXPECT_EQ(model->setupInfo.name, "legacy hand");
    EXPECT_EQ(model->setupInfo.skeletonType, JSONSkeletonType::Hand);
    const JSONSkeletonSettings& settings = model->setupInfo.skeletonSettings;
    EXPECT_TRUE(settings.scaleToTarget);
    // Fatal, because the next line dereferences the pointer.
    ASSERT_TRUE(settings.targetGloveData);
    EXPECT_EQ(settings.targetGloveData->gloveID, 9u);
    EXPECT_FALSE(settings.targetUserData);  // "targetUserData" is not a legacy key

    ASSERT_EQ(model->nodes.size(), 2u);
    EXPECT_EQ(model->nodes[0]->nodeType, JSONNodeType::Joint);
    EXPECT_EQ(model->nodes[0]->transform.position, glm::vec3(1, 0, 0));
    ASSERT_TRUE(model->nodes[0]->nodeSettings.leaf);
    EXPECT_EQ(model->nodes[0]->nodeSettings.leaf->length, 0.5f);
    // The type text differs in case and so matches nothing, and the numeric "nodeType": 1 beside
    // it does not step in.
    EXPECT_EQ(model->nodes[1]->nodeType, JSONNodeType::Invalid);

    ASSERT_EQ(model->chains.size(), 3u);
    const JSONChainSetup& hand = *model->chains[0];
    EXPECT_EQ(hand.type, JSONChainType::Hand);
    EXPECT_EQ(hand.side, JSONSide::Centre);
    EXPECT_EQ(hand.settings.chainType, JSONChainType::Hand);  // taken from the chain
    ASSERT_TRUE(hand.settings.hand);
    EXPECT_EQ(hand.settings.hand->fingerChainIDs, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(hand.settings.hand->handMotion, JSONHandMotion::Tracker);

    const JSONChainSetup& index = *model->chains[1];
    // The text "Side_Cenrte" matches no side, so it reads as 0 without stopping the rest of the
    // chain.
    EXPECT_EQ(index.side, JSONSide::Invalid);
    // A missing dataType stays 0; only the type in the settings is filled in from the chain.
    EXPECT_EQ(index.dataType, JSONChainType::Invalid);
    EXPECT_EQ(index.dataIndex, 4u);
    EXPECT_EQ(index.settings.chainType, JSONChainType::FingerIndex);
    ASSERT_TRUE(index.settings.finger);
    EXPECT_TRUE(index.settings.finger->useLeafAtEnd);
    // The two -1 values are read differently: the metacarpal id becomes 0, while the hand chain id
    // keeps its bits as 4294967295. In the public record below they are 0 and -1.
    EXPECT_EQ(index.settings.finger->metacarpalBoneID, 0u);
    EXPECT_EQ(index.settings.finger->handChainID, 4294967295u);

    const JSONChainSetup& odd = *model->chains[2];
    EXPECT_EQ(odd.side, JSONSide::Right);
    EXPECT_EQ(odd.settings.chainType, JSONChainType::Hand);  // its own type is kept
    ASSERT_TRUE(odd.settings.hand);
    EXPECT_TRUE(odd.settings.hand->fingerChainIDs.empty());  // "fingerChainIDs" is not a legacy key
    // The finger part is read although the settings type is Hand: reading a legacy chain keeps
    // both parts and does not choose by type.
    EXPECT_EQ(odd.settings.finger->metacarpalBoneID, 6u);

    // Starts after the reading, so the empty log checked below speaks for ToData alone.
    LogCapture log;
    const std::unique_ptr<KalvoSDK::SkeletonSetup> setup(model->ToData());
    EXPECT_EQ(std::string(setup->info.name), "legacy hand");
    EXPECT_EQ(Raw(setup->info.settings.targetType), static_cast<uint32_t>(SkeletonTargetType_GloveData));
    EXPECT_EQ(setup->chains[1]->settings.finger.handChainId, -1);
    EXPECT_EQ(setup->chains[1]->settings.finger.metacarpalBoneId, 0);
    EXPECT_EQ(Raw(setup->chains[0]->settings.hand.handMotion), static_cast<uint32_t>(HandMotion_Tracker));
    EXPECT_EQ(setup->chains[0]->settings.hand.fingerChainIdsUsed, 2);
    // Legacy texts that map to nothing are 0, which is valid: no warning.
    EXPECT_TRUE(log.Lines().empty());

    // A root without "name" and "type" reads the empty name and type 0; its
    // "setupInfo" is not read.
    const std::unique_ptr<JSONSkeletonSetup> unnamed(
        JSONSkeletonSetup::FromProtoJSON(Parse(R"({"setupInfo": {"name": "x", "skeletonType": 1}})")));
    // Differs from the current layout, where a missing name gives "Default".
    EXPECT_EQ(unnamed->setupInfo.name, "");
    EXPECT_EQ(unnamed->setupInfo.skeletonType, JSONSkeletonType::Invalid);
}
} // namespace
} // namespace SkeletonFileTests
