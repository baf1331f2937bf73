/*
 * Checks how vectors, quaternions and transforms become JSON and come back, down to the order of a
 * quaternion's four floats in memory. Expected values are written as literal JSON text or as raw
 * floats, so that an error shared by writer and reader cannot cancel out. Parse and Compact
 * convert between text and JSON values, and Stored exposes the memory order. The transform tests
 * build on the same rules and add defaults, the KalvoTransform record and equality.
 */
#include "HubraLite/FileDefinitions/JSONConverter.h"
#include "HubraLite/FileDefinitions/JSONTransform.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

namespace JSONConverterTests
{
namespace
{
using HubraLite::FileDefinitions::JSONConverter;
using HubraLite::FileDefinitions::JSONTransform;

// The builder's default settings accept any JSON value at the top level, which the rows with null,
// a string or an array rely on. A text that does not parse is reported as a failure, and the value
// is still returned.
Json::Value Parse(const std::string& text)
{
    Json::Value value;
    std::string errors;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text << errors;
    return value;
}

// Members come out sorted by key because Json::Value keeps them in order, and FastWriter ends the
// text with a line feed. The expected strings contain both.
std::string Compact(const Json::Value& value)
{
    return Json::FastWriter().write(value);
}

// Copies the sixteen bytes as they lie in memory and does not go through the names w, x, y and z.
// This shows a change in glm's storage order that comparing by name would hide.
std::vector<float> Stored(const glm::quat& q)
{
    std::vector<float> raw(4);
    std::memcpy(raw.data(), &q, sizeof(float) * 4);
    return raw;
}

TEST(JSONConverterTest, WritesObjectsWithSortedKeys)
{
    EXPECT_STREQ(JSONConverter::s_KeyX, "x");
    EXPECT_STREQ(JSONConverter::s_KeyY, "y");
    EXPECT_STREQ(JSONConverter::s_KeyZ, "z");
    EXPECT_STREQ(JSONConverter::s_KeyW, "w");

    // The numbers must be stored as reals: an integer member would be written as 1 and not as 1.0.
    EXPECT_EQ(Compact(JSONConverter::Vector3ToJSON(glm::vec3(1, -2, 0.5f))), "{\"x\":1.0,\"y\":-2.0,\"z\":0.5}\n");
    EXPECT_EQ(Compact(JSONConverter::Vector2ToJSON(glm::vec2(3, 4))), "{\"x\":3.0,\"y\":4.0}\n");
    // w, x, y, z in memory: "w" takes the first stored component, "x" the second.
    const glm::quat q(0.25f, 0.5f, 0.75f, -1.0f);
    const Json::Value json = JSONConverter::QuaternionToJSON(q);
    EXPECT_EQ(Compact(json), "{\"w\":0.25,\"x\":0.5,\"y\":0.75,\"z\":-1.0}\n");
    // Ties each JSON key to a position in memory, so keys and storage cannot be exchanged together
    // unnoticed.
    EXPECT_EQ(json["w"].asFloat(), Stored(q)[0]);
    EXPECT_EQ(json["x"].asFloat(), Stored(q)[1]);
    EXPECT_EQ(Stored(JSONConverter::QuaternionFromJSON(json)), Stored(q));
}

TEST(JSONConverterTest, ReadsMissingMembersAsZeroAndRaisesOnWrongTypes)
{
    struct Row
    {
        const char* json;
        glm::vec3 vector;
        std::vector<float> quaternion;  // stored order w, x, y, z
    };
    // Null and missing members both read as 0, and true reads as 1. In the first row x is 1 and z
    // is 3, so the quaternion in stored order is 0, 1, 0, 3.
    const std::vector<Row> rows = {
        {R"({"x": 1, "z": 3})", {1, 0, 3}, {0, 1, 0, 3}},
        {R"({})", {0, 0, 0}, {0, 0, 0, 0}},
        {R"(null)", {0, 0, 0}, {0, 0, 0, 0}},
        {R"({"x": true, "y": null, "w": 2})", {1, 0, 0}, {2, 1, 0, 0}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.json);
        const Json::Value json = Parse(row.json);
        EXPECT_EQ(JSONConverter::Vector3FromJSON(json), row.vector);
        // Building a vec2 from the vec3 drops z, so one expected value serves both readers.
        EXPECT_EQ(JSONConverter::Vector2FromJSON(json), glm::vec2(row.vector));
        EXPECT_EQ(Stored(JSONConverter::QuaternionFromJSON(json)), row.quaternion);
    }

    // jsoncpp's logic error reaches the caller; the loaders catch it.
    for (const char* wrong : {R"({"x": "1"})", R"([1, 2, 3])", R"("text")", R"({"y": {}})"})
    {
        SCOPED_TRACE(wrong);
        const Json::Value json = Parse(wrong);
        // Each text fails in jsoncpp itself: a string or an object does not convert to a float,
        // and an array or a string cannot be asked for a member by name.
        EXPECT_THROW(JSONConverter::Vector3FromJSON(json), Json::LogicError);
        EXPECT_THROW(JSONConverter::QuaternionFromJSON(json), Json::LogicError);
    }
}

TEST(JSONTransformTest, DefaultsWritingAndReading)
{
    EXPECT_STREQ(JSONTransform::s_KeyPosition, "position");
    EXPECT_STREQ(JSONTransform::s_KeyRotation, "rotation");
    EXPECT_STREQ(JSONTransform::s_KeyScale, "scale");

    const JSONTransform defaults;
    EXPECT_EQ(defaults.position, glm::vec3(0));
    // The default rotation is the identity, with w of 1 stored first. Together with the unit
    // scale, a default transform changes nothing.
    EXPECT_EQ(Stored(defaults.rotation), std::vector<float>({1, 0, 0, 0}));
    EXPECT_EQ(defaults.scale, glm::vec3(1));
    EXPECT_EQ(Compact(defaults.ToJSON()),
              "{\"position\":{\"x\":0.0,\"y\":0.0,\"z\":0.0},"
              "\"rotation\":{\"w\":1.0,\"x\":0.0,\"y\":0.0,\"z\":0.0},"
              "\"scale\":{\"x\":1.0,\"y\":1.0,\"z\":1.0}}\n");

    const JSONTransform transform(glm::vec3(1, 2, 3), glm::quat(0.5f, -0.5f, 0.5f, -0.5f), glm::vec3(4, 5, 6));
    // FromJSON returns a raw pointer that the caller has to delete, hence the unique_ptr here and
    // in the rows below.
    std::unique_ptr<JSONTransform> back(JSONTransform::FromJSON(transform.ToJSON()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, transform);

    struct Row
    {
        const char* json;
        glm::vec3 position;
        std::vector<float> rotation;
        glm::vec3 scale;
    };
    // The constructor's defaults do not fill gaps: an absent scale reads as 0 and not as 1. A null
    // member counts as a missing one, as the last row shows for rotation.
    const std::vector<Row> rows = {
        // A missing member is an empty object: all zeros, also for rotation and scale.
        {R"({})", {0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0}},
        {R"(null)", {0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0}},
        {R"({"position": {"y": 2}, "rotation": {"w": 1}})", {0, 2, 0}, {1, 0, 0, 0}, {0, 0, 0}},
        {R"({"rotation": null, "scale": {"x": 1, "y": 1, "z": 1}})", {0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.json);
        std::unique_ptr<JSONTransform> read(JSONTransform::FromJSON(Parse(row.json)));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->position, row.position);
        EXPECT_EQ(Stored(read->rotation), row.rotation);
        EXPECT_EQ(read->scale, row.scale);
    }
    // A number and an array have no named members, so jsoncpp throws. The delete matters only if
    // the call returns after all, and then frees the result.
    EXPECT_THROW(delete JSONTransform::FromJSON(Parse(R"({"position": 1})")), Json::LogicError);
    EXPECT_THROW(delete JSONTransform::FromJSON(Parse(R"([])")), Json::LogicError);
}

TEST(JSONTransformTest, PublicRecordConversionKeepsTheTenNumbers)
{
    const JSONTransform transform(glm::vec3(1, 2, 3), glm::quat(0.5f, 0.25f, 0.125f, -1.0f), glm::vec3(4, 5, 6));
    std::unique_ptr<KalvoTransform> data(transform.ToData());
    ASSERT_NE(data, nullptr);
    // The order is position, then rotation from w to z, then scale. The ten numbers all differ, so
    // two exchanged fields cannot pass.
    const float expected[10] = {1, 2, 3, 0.5f, 0.25f, 0.125f, -1.0f, 4, 5, 6};
    const float actual[10] = {data->position.x, data->position.y, data->position.z, data->rotation.w,
                              data->rotation.x, data->rotation.y, data->rotation.z, data->scale.x,
                              data->scale.y,    data->scale.z};
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(actual[i], expected[i]) << i;
    }
    // Goes back through the record, so both directions have to agree on every field.
    std::unique_ptr<JSONTransform> back(JSONTransform::FromData(*data));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, transform);
    EXPECT_EQ(Stored(back->rotation), std::vector<float>({0.5f, 0.25f, 0.125f, -1.0f}));
}

TEST(JSONTransformTest, EqualityComparesAllTenFloats)
{
    const JSONTransform base(glm::vec3(1, 0, 3), glm::quat(1, 0, 0, 0), glm::vec3(1, 1, 1));
    EXPECT_TRUE(base == base);
    EXPECT_FALSE(base != base);

    // Both changed components are 0 in base. As floats, -0 and 0 are equal although their sign
    // bits differ, so a comparison of raw bytes would fail here.
    JSONTransform negativeZero = base;
    negativeZero.position.y = -0.0f;
    negativeZero.rotation.x = -0.0f;
    EXPECT_TRUE(negativeZero == base);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One differing component per float of the record.
    for (int component = 0; component < 10; ++component)
    {
        // Starts from a fresh copy in each round, so exactly one component differs. Adding 0.5 to
        // 0, 1 or 3 is exact and always changes the value.
        JSONTransform other = base;
        float* fields[10] = {&other.position.x, &other.position.y, &other.position.z, &other.rotation.w,
                             &other.rotation.x, &other.rotation.y, &other.rotation.z, &other.scale.x,
                             &other.scale.y,    &other.scale.z};
        *fields[component] += 0.5f;
        EXPECT_FALSE(other == base) << component;
        EXPECT_TRUE(other != base) << component;

        // NaN is not equal to itself, so one such component makes a transform unequal even to the
        // same object. An equality operator that first compared addresses would break this.
        JSONTransform withNaN = base;
        float* nanFields[10] = {&withNaN.position.x, &withNaN.position.y, &withNaN.position.z, &withNaN.rotation.w,
                                &withNaN.rotation.x, &withNaN.rotation.y, &withNaN.rotation.z, &withNaN.scale.x,
                                &withNaN.scale.y,    &withNaN.scale.z};
        *nanFields[component] = nan;
        EXPECT_FALSE(withNaN == withNaN) << component;
        EXPECT_TRUE(withNaN != withNaN) << component;
    }
}
} // namespace
} // namespace JSONConverterTests
