/*
 * Pins how vectors, quaternions, sides, glove profile types and transforms are converted to and
 * from JSON, including the exact key texts and the file version from which each can be read. Parse
 * turns row texts into Json::Value input, and Compact and Stored turn results into forms that
 * compare exactly. Outputs are filled with marker values before a read, so the tests can tell an
 * untouched output from one reset on failure. The two differ: a refused version leaves the output
 * alone, while bad content resets enumerations and transforms but not vectors.
 */
#include "HubraLite/FileDefinitions/BasicConversions.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

namespace BasicConversionsTests
{
namespace
{
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::Version;
using HubraLite::Definitions::Calibration::GloveProfileType;
using namespace HubraLite::FileDefinitions;

// Accepts scalar roots such as 5, null or "text" too, since the reader's default settings do not
// demand an object or array; several tables rely on that. A parse error is reported together with
// the text but does not stop the caller, because a function with a return value can use EXPECT but
// not ASSERT.
Json::Value Parse(const std::string& text)
{
    Json::Value value;
    std::string errors;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text << errors;
    return value;
}

// The result is a single line that ends with a newline, which is why the expected texts do too.
// Object members come out sorted by key, so the order of the writes has no effect on the
// comparison.
std::string Compact(const Json::Value& value)
{
    return Json::FastWriter().write(value);
}

// The stored components of a quaternion in memory order.
std::vector<float> Stored(const glm::quat& q)
{
    std::vector<float> raw(4);
    // Copies the raw memory instead of reading the named members, so the result shows the layout
    // itself. This relies on the quaternion holding four consecutive floats.
    std::memcpy(raw.data(), &q, sizeof(float) * 4);
    return raw;
}

TEST(BasicConversionsTest, KeyAndValueTexts)
{
    // These texts are part of the file format, so changing one would make existing files
    // unreadable. Note that the C++ value Side::Centre goes with the text "center".
    const std::vector<std::pair<const char*, const char*>> rows = {
        {Vector3Conversion::Keys::V2_2_0::s_X, "x"},
        {Vector3Conversion::Keys::V2_2_0::s_Y, "y"},
        {Vector3Conversion::Keys::V2_2_0::s_Z, "z"},
        {Vector2Conversion::Keys::V2_2_0::s_X, "x"},
        {Vector2Conversion::Keys::V2_2_0::s_Y, "y"},
        {QuaternionConversion::Keys::V2_2_0::s_X, "x"},
        {QuaternionConversion::Keys::V2_2_0::s_Y, "y"},
        {QuaternionConversion::Keys::V2_2_0::s_Z, "z"},
        {QuaternionConversion::Keys::V2_2_0::s_W, "w"},
        {SideConversion::Values::V2_2_0::s_Invalid, "invalid"},
        {SideConversion::Values::V2_2_0::s_Left, "left"},
        {SideConversion::Values::V2_2_0::s_Right, "right"},
        {SideConversion::Values::V2_2_0::s_Center, "center"},
        {GloveProfileTypeConversion::Values::V3_0_0::s_Invalid, "invalid"},
        {GloveProfileTypeConversion::Values::V3_0_0::s_Veldra, "veldra"},
        {GloveProfileTypeConversion::Values::V3_0_0::s_VeldraPro, "veldraPro"},
        {TransformConversion::Keys::V3_1_0::s_Pos, "pos"},
        {TransformConversion::Keys::V3_1_0::s_Rot, "rot"},
        {TransformConversion::Keys::V3_1_0::s_Scale, "scale"},
    };
    for (const auto& row : rows)
    {
        // Compares the characters; comparing the pointers would say nothing about the text.
        EXPECT_STREQ(row.first, row.second);
    }
}

// The dispatcher picks the newest layout not newer than the file, and refuses
// files older than the oldest layout without touching the output.
TEST(BasicConversionsTest, ReadDispatchesOnTheFileVersion)
{
    const Json::Value vector = Parse(R"({"x": 1, "y": 2, "z": 3})");
    const Json::Value transform = Parse(R"({"pos": {"x": 1}, "rot": {"w": 1}, "scale": {"x": 2, "y": 2, "z": 2}})");
    const Json::Value side("left");
    const Json::Value profileType("veldra");

    using Reader = std::function<bool(const Version&)>;
    // Each lambda fills its output with a marker, reads at the given version, checks that the
    // output holds either the parsed value or still the marker, and returns the success flag. The
    // order of the entries must match the columns of the version table below, so a new conversion
    // needs a new column in every row.
    const std::vector<std::pair<const char*, Reader>> conversions = {
        {"Vector3", [&](const Version& v) {
             glm::vec3 value(7.0f);
             const bool ok = Vector3Conversion::Read(vector, v, value);
             EXPECT_EQ(value, ok ? glm::vec3(1, 2, 3) : glm::vec3(7.0f));
             return ok;
         }},
        {"Vector2", [&](const Version& v) {
             glm::vec2 value(7.0f);
             const bool ok = Vector2Conversion::Read(vector, v, value);
             EXPECT_EQ(value, ok ? glm::vec2(1, 2) : glm::vec2(7.0f));
             return ok;
         }},
        {"Quaternion", [&](const Version& v) {
             // The shared JSON object has no "w", so a successful read gives w = 0 along with 1, 2
             // and 3.
             glm::quat value(7.0f, 7.0f, 7.0f, 7.0f);
             const bool ok = QuaternionConversion::Read(vector, v, value);
             EXPECT_EQ(value, ok ? glm::quat(0, 1, 2, 3) : glm::quat(7.0f, 7.0f, 7.0f, 7.0f));
             return ok;
         }},
        {"Side", [&](const Version& v) {
             Side value = Side::Centre;
             const bool ok = SideConversion::Read(side, v, value);
             EXPECT_EQ(value, ok ? Side::Left : Side::Centre);
             return ok;
         }},
        {"GloveProfileType", [&](const Version& v) {
             GloveProfileType value = GloveProfileType::VeldraPro;
             const bool ok = GloveProfileTypeConversion::Read(profileType, v, value);
             EXPECT_EQ(value, ok ? GloveProfileType::Veldra : GloveProfileType::VeldraPro);
             return ok;
         }},
        {"Transform", [&](const Version& v) {
             // A refused version must leave all three parts at their markers. This differs from
             // malformed content at a supported version, which yields the identity transform.
             Transform value(glm::vec3(7.0f), glm::quat(0, 0, 1, 0), glm::vec3(7.0f));
             const bool ok = TransformConversion::Read(transform, v, value);
             EXPECT_EQ(value.GetPosition(), ok ? glm::vec3(1, 0, 0) : glm::vec3(7.0f));
             EXPECT_EQ(value.GetRotation(), ok ? glm::quat(1, 0, 0, 0) : glm::quat(0, 0, 1, 0));
             EXPECT_EQ(value.GetScale(), ok ? glm::vec3(2.0f) : glm::vec3(7.0f));
             return ok;
         }},
    };
    // Oldest layout per conversion: vectors, quaternions and sides 2.2.0,
    // profile types 3.0.0, transforms 3.1.0.
    const std::vector<std::pair<Version, std::vector<bool>>> rows = {
        //                        V3     V2     Quat   Side   Type   Transform
        {Version(0, 0, 0), {false, false, false, false, false, false}},
        {Version(2, 1, 9), {false, false, false, false, false, false}},
        {Version(2, 2, 0), {true, true, true, true, false, false}},
        {Version(2, 99, 0), {true, true, true, true, false, false}},
        {Version(3, 0, 0), {true, true, true, true, true, false}},
        {Version(3, 0, 99), {true, true, true, true, true, false}},
        {Version(3, 1, 0), {true, true, true, true, true, true}},
        {Version(3, 1, 1), {true, true, true, true, true, true}},
        {Version(0xFFFFFFFEu, 0, 0), {true, true, true, true, true, true}},
        {Version(), {false, false, false, false, false, false}},
    };
    for (const auto& row : rows)
    {
        for (std::size_t i = 0; i < conversions.size(); ++i)
        {
            SCOPED_TRACE(std::string(conversions[i].first) + " at " + row.first.GetString());
            // The rows sit on both sides of each limit. 2.99.0 is still older than 3.0.0 and
            // 3.0.99 older than 3.1.0, so major, minor and patch have to be compared in that
            // order. A default-constructed version is refused by all six conversions, while a huge
            // major number is read with the newest layout.
            EXPECT_EQ(conversions[i].second(row.first), row.second[i]);
        }
    }
}

TEST(BasicConversionsTest, VectorMembersByTable)
{
    const Version version(3, 1, 1);
    struct Row
    {
        const char* json;
        bool reads;
        glm::vec3 value;
    };
    // No readable row contains -9, so a failed read that had already stored "x" before failing on
    // "y" would be noticed.
    const glm::vec3 untouched(-9.0f);
    // Missing and null members count as 0, and booleans as 1 or 0, while strings, arrays and
    // objects in place of a number fail the whole read. For 4294967295 both the literal and the
    // parsed value round to the nearest float, so they still match.
    const std::vector<Row> rows = {
        {R"({"x": 1, "z": 3})", true, {1, 0, 3}},
        {R"({})", true, {0, 0, 0}},
        {R"(null)", true, {0, 0, 0}},  // a missing nested object
        {R"({"x": null, "y": true, "z": false})", true, {0, 1, 0}},
        {R"({"x": -1.5, "y": 1e3, "z": 4294967295})", true, {-1.5f, 1000.0f, 4294967295.0f}},
        {R"({"x": 1, "y": 2, "z": 3, "w": "ignored"})", true, {1, 2, 3}},
        {R"({"x": "1"})", false, untouched},
        {R"({"x": 1, "y": [2]})", false, untouched},
        {R"({"x": 1, "y": 2, "z": {}})", false, untouched},
        {R"([1, 2, 3])", false, untouched},
        {R"("text")", false, untouched},
        {R"(5)", false, untouched},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.json);
        const Json::Value json = Parse(row.json);
        glm::vec3 value = untouched;
        bool ok = false;
        // JsonCpp throws when a value of the wrong type is converted or indexed by key. The
        // conversion has to turn such input into a false result and not let the exception out.
        EXPECT_NO_THROW(ok = Vector3Conversion::Read(json, version, value));
        EXPECT_EQ(ok, row.reads);
        EXPECT_EQ(value, row.value);

        glm::vec2 value2(untouched);
        EXPECT_NO_THROW(ok = Vector2Conversion::Read(json, version, value2));
        // The 2-vector does not look at "z".
        const bool zOnlyFails = std::string(row.json).find("\"z\": {}") != std::string::npos;
        EXPECT_EQ(ok, row.reads || zOnlyFails);
        // The z-only row reads successfully as a 2-vector but has no expected value in the table,
        // so its content is not compared.
        if (row.reads)
        {
            EXPECT_EQ(value2, glm::vec2(row.value));
        }
    }

    Json::Value written(Json::objectValue);
    EXPECT_TRUE(Vector3Conversion::Write(written, version, glm::vec3(0.1f, -2.0f, 3.0f)));
    // JSON numbers are stored as doubles. The float 0.1f widens to 0.10000000149011612, which is
    // not the double 0.1, and the text below shows those digits.
    EXPECT_EQ(written["x"].asDouble(), static_cast<double>(0.1f));
    EXPECT_EQ(Compact(written), "{\"x\":0.10000000149011612,\"y\":-2.0,\"z\":3.0}\n");
    Json::Value written2(Json::objectValue);
    EXPECT_TRUE(Vector2Conversion::Write(written2, version, glm::vec2(5.0f, 6.0f)));
    EXPECT_EQ(Compact(written2), "{\"x\":5.0,\"y\":6.0}\n");
}

TEST(BasicConversionsTest, QuaternionKeysFollowTheStoredOrder)
{
    const Version version(3, 1, 1);
    // Four different components, so two swapped keys cannot go unnoticed. They are exact in
    // binary, so the round trip can be compared without a tolerance.
    const glm::quat q(0.5f, 0.25f, -0.125f, 2.0f);  // w, x, y, z
    const std::vector<float> raw = Stored(q);

    Json::Value json(Json::objectValue);
    EXPECT_TRUE(QuaternionConversion::Write(json, version, q));
    // Ties "w" to the first float in memory, followed by x, y and z. Together with the identity
    // check below, which expects 1.0 under "w", this fixes w as the first stored component; a
    // build with another quaternion layout would fail here.
    EXPECT_EQ(json["w"].asFloat(), raw[0]);
    EXPECT_EQ(json["x"].asFloat(), raw[1]);
    EXPECT_EQ(json["y"].asFloat(), raw[2]);
    EXPECT_EQ(json["z"].asFloat(), raw[3]);

    glm::quat back(0, 0, 0, 0);
    ASSERT_TRUE(QuaternionConversion::Read(json, version, back));
    EXPECT_EQ(Stored(back), raw);

    Json::Value identity(Json::objectValue);
    EXPECT_TRUE(QuaternionConversion::Write(identity, version, glm::quat(1, 0, 0, 0)));
    EXPECT_EQ(Compact(identity), "{\"w\":1.0,\"x\":0.0,\"y\":0.0,\"z\":0.0}\n");

    glm::quat noW(1, 0, 0, 0);
    // A missing "w" becomes 0 and is not filled in as 1, so the result is the zero quaternion and
    // no longer the identity it started as.
    ASSERT_TRUE(QuaternionConversion::Read(Parse(R"({"x": 0, "y": 0, "z": 0})"), version, noW));
    EXPECT_EQ(Stored(noW), std::vector<float>({0, 0, 0, 0}));
}

TEST(BasicConversionsTest, EnumerationTextsByTable)
{
    const Version version(3, 1, 1);
    // The value is a plain int so that numbers outside the enumeration can be cast and passed in
    // as well.
    struct Row
    {
        int value;
        const char* text;
        bool known;
    };

    // Writing: every value of the table, and values outside it.
    const std::vector<Row> sides = {
        {0, "invalid", true}, {1, "left", true}, {2, "right", true}, {3, "center", true},
        {4, "invalid", false}, {-1, "invalid", false},
    };
    for (const Row& row : sides)
    {
        Json::Value json("previous");
        // Value 0 and values outside the table both write "invalid", so the return value is what
        // tells a legitimate invalid entry from an unknown number.
        EXPECT_EQ(SideConversion::Write(json, version, static_cast<Side>(row.value)), row.known) << row.value;
        // The earlier text "previous" must be gone even when the write reports false.
        EXPECT_EQ(json, Json::Value(row.text)) << row.value;
    }
    const std::vector<Row> types = {
        {0, "invalid", true}, {1, "veldra", true}, {2, "veldraPro", true},
        {3, "invalid", false}, {-7, "invalid", false},
    };
    for (const Row& row : types)
    {
        Json::Value json("previous");
        EXPECT_EQ(GloveProfileTypeConversion::Write(json, version, static_cast<GloveProfileType>(row.value)),
                  row.known)
            << row.value;
        EXPECT_EQ(json, Json::Value(row.text)) << row.value;
    }

    // Reading: exact texts give their value; anything else gives 0 and false.
    struct ReadRow
    {
        const char* json;
        int side;
        bool sideKnown;
        int type;
        bool typeKnown;
    };
    // The match is exact: "Left", "left " with a trailing space and the spelling "centre" are all
    // unknown. "invalid" is a known text for both enumerations, so it gives 0 with true, where an
    // unknown text gives 0 with false.
    const std::vector<ReadRow> reads = {
        {R"("invalid")", 0, true, 0, true},
        {R"("left")", 1, true, 0, false},
        {R"("right")", 2, true, 0, false},
        {R"("center")", 3, true, 0, false},
        {R"("veldra")", 0, false, 1, true},
        {R"("veldraPro")", 0, false, 2, true},
        {R"("Left")", 0, false, 0, false},
        {R"("centre")", 0, false, 0, false},
        {R"("VeldraPro")", 0, false, 0, false},
        {R"("left ")", 0, false, 0, false},
        {R"("")", 0, false, 0, false},
        {R"(null)", 0, false, 0, false},
        {R"(1)", 0, false, 0, false},
        {R"(["left"])", 0, false, 0, false},
        {R"({"side": "left"})", 0, false, 0, false},
    };
    for (const ReadRow& row : reads)
    {
        SCOPED_TRACE(row.json);
        const Json::Value json = Parse(row.json);
        // Both outputs start at a nonzero value, so the rows that expect 0 prove that a failed
        // read resets them.
        Side side = Side::Right;
        GloveProfileType type = GloveProfileType::VeldraPro;
        bool ok = false;
        EXPECT_NO_THROW(ok = SideConversion::Read(json, version, side));
        EXPECT_EQ(ok, row.sideKnown);
        // Comparing as integers also fixes the numeric value behind each text.
        EXPECT_EQ(static_cast<int>(side), row.side);
        EXPECT_NO_THROW(ok = GloveProfileTypeConversion::Read(json, version, type));
        EXPECT_EQ(ok, row.typeKnown);
        EXPECT_EQ(static_cast<int>(type), row.type);
    }
}

TEST(BasicConversionsTest, TransformWriteAndRead)
{
    const Version version(3, 1, 1);
    // Position, rotation and scale differ from the defaults, and each component is exact in
    // binary, so the text and the values read back can be compared exactly.
    const Transform transform(glm::vec3(1, 2, 3), glm::quat(0.5f, 0.5f, -0.5f, 0.5f), glm::vec3(2, 2, 2));
    Json::Value json(Json::objectValue);
    ASSERT_TRUE(TransformConversion::Write(json, version, transform));
    EXPECT_EQ(Compact(json),
              "{\"pos\":{\"x\":1.0,\"y\":2.0,\"z\":3.0},"
              "\"rot\":{\"w\":0.5,\"x\":0.5,\"y\":-0.5,\"z\":0.5},"
              "\"scale\":{\"x\":2.0,\"y\":2.0,\"z\":2.0}}\n");

    Transform read = Transform::Default();
    ASSERT_TRUE(TransformConversion::Read(json, version, read));
    EXPECT_EQ(read.GetPosition(), transform.GetPosition());
    EXPECT_EQ(read.GetRotation(), transform.GetRotation());
    EXPECT_EQ(read.GetScale(), transform.GetScale());

    struct Row
    {
        const char* json;
        bool reads;
        glm::vec3 position;
        glm::quat rotation;
        glm::vec3 scale;
    };
    const glm::quat identity(1, 0, 0, 0);
    // Two kinds of incomplete input are kept apart. Absent or null parts succeed and read as
    // zeros, which gives a zero rotation and a zero scale, not the identity. A part of the wrong
    // type fails the whole read and yields the identity transform, even when the parts before it
    // were readable.
    const std::vector<Row> rows = {
        // Missing nested objects read as zeros, also the rotation.
        {R"({})", true, glm::vec3(0), glm::quat(0, 0, 0, 0), glm::vec3(0)},
        {R"({"pos": {"x": 1}, "scale": null})", true, glm::vec3(1, 0, 0), glm::quat(0, 0, 0, 0), glm::vec3(0)},
        // A member of the wrong type fails; the output is the identity.
        {R"({"pos": 5})", false, glm::vec3(0), identity, glm::vec3(1)},
        {R"({"pos": {}, "rot": {"w": "1"}})", false, glm::vec3(0), identity, glm::vec3(1)},
        {R"({"pos": {}, "rot": {}, "scale": []})", false, glm::vec3(0), identity, glm::vec3(1)},
        {R"([])", false, glm::vec3(0), identity, glm::vec3(1)},
        {R"("transform")", false, glm::vec3(0), identity, glm::vec3(1)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.json);
        // Matches neither the zeros nor the identity expected by the rows, so an output left
        // untouched would fail in each of them.
        Transform value(glm::vec3(7), glm::quat(0, 1, 0, 0), glm::vec3(7));
        bool ok = false;
        EXPECT_NO_THROW(ok = TransformConversion::Read(Parse(row.json), version, value));
        EXPECT_EQ(ok, row.reads);
        EXPECT_EQ(value.GetPosition(), row.position);
        EXPECT_EQ(Stored(value.GetRotation()), Stored(row.rotation));
        EXPECT_EQ(value.GetScale(), row.scale);
    }
}
} // namespace
} // namespace BasicConversionsTests
