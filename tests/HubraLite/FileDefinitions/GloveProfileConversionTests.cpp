/*
 * Checks how glove profiles and calibration captures are written to JSON and read back. The Veldra
 * and VeldraPro conversions handle one profile kind each, and GloveProfileConversion chooses
 * between them by a "type" member. VeldraPro profiles carry their captures packed into a single
 * text, which Pack and Unpack produce and open through the file container. Most tables start from
 * a document written from a sample profile, change one member addressed by a path such as
 * "index/proportions", and check what Read or Write makes of it. A successful Read hands out a new
 * record that the caller owns; a failed one hands out nothing.
 */
#include "HubraLite/FileDefinitions/GloveProfileConversions.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <zlib.h>

#include "HubraLite/FileDefinitions/BasicConversions.h"
#include "HubraLite/FileDefinitions/CalibrationCaptureConversions.h"
#include "HubraLite/FileDefinitions/VeldraProProfileConversion.h"
#include "HubraLite/FileDefinitions/VeldraProfileConversion.h"
#include "HubraLite/FileDefinitions/FileContainer.h"
#include "tests/HubraLite/FileDefinitions/GloveProfileSamples.h"

namespace GloveProfileConversionTests
{
namespace
{
using namespace GloveProfileSamples;
using namespace HubraLite::FileDefinitions;
namespace FileDefinitions = HubraLite::FileDefinitions;

// A member reached by a path of keys and array indices separated by "/".
const Json::Value& At(const Json::Value& document, const std::string& path)
{
    const Json::Value* value = &document;
    std::size_t start = 0;
    // The comparison includes equality so that the last part is handled: its end is path.size(),
    // and start then becomes size + 1 and ends the loop. "index/proportions" has 17 characters and
    // gives the parts 0 to 5 and 6 to 17, then start is 18. An empty path looks up a member with
    // an empty name, not the document itself, so the tables treat an empty path as no change and
    // never pass it on.
    while (start <= path.size())
    {
        // When no slash is left, find returns npos, the largest value, and the minimum turns it
        // into the end of the path.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        // Inside an array the part must be a decimal index, otherwise std::stoul raises. On a
        // const document jsoncpp answers a lookup of a missing member with a shared null value, so
        // a missing path reads as null and adds nothing to the document.
        value = value->isArray() ? &(*value)[static_cast<Json::ArrayIndex>(std::stoul(part))] : &(*value)[part];
        start = end + 1;
    }
    return *value;
}

// The cast is allowed because the document itself is not const. The path must exist: for a missing
// member At returns jsoncpp's shared null value, and a write would go there, not into the
// document.
Json::Value& MutableAt(Json::Value& document, const std::string& path)
{
    return const_cast<Json::Value&>(At(document, path));
}

// Removes the member at the path (the last part must be a key).
void Remove(Json::Value& document, const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // Without a slash the member sits in the document itself. For "measurements/thumbMeasurements"
    // the slash is at 12, the parent is "measurements" and the rest is the key to remove.
    Json::Value& parent = slash == std::string::npos ? document : MutableAt(document, path.substr(0, slash));
    parent.removeMember(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Every path of the document, parents before their members.
void CollectPaths(const Json::Value& value, const std::string& prefix, std::vector<std::string>& paths)
{
    // Adds the path and then descends into the member, so {"a": [5, 6]} gives "a", "a/0" and
    // "a/1". The parts are joined the way At splits them, so each collected path can be passed
    // back to it.
    const auto visit = [&](const std::string& part, const Json::Value& member) {
        const std::string path = prefix.empty() ? part : prefix + "/" + part;
        paths.push_back(path);
        CollectPaths(member, path, paths);
    };
    // Texts, numbers, booleans and null have no members, which ends the recursion.
    if (value.isObject())
    {
        for (const std::string& name : value.getMemberNames())
        {
            visit(name, value[name]);
        }
    }
    else if (value.isArray())
    {
        for (Json::ArrayIndex i = 0; i < value.size(); ++i)
        {
            visit(std::to_string(i), value[i]);
        }
    }
}

// The captures document packed as a profile stores it.
std::string Pack(const Json::Value& document)
{
    std::vector<unsigned char> bytes;
    // The empty header makes the packed body start at byte 0, where Unpack expects it. Compression
    // and base64 are both switched on, since the result has to fit into a JSON text.
    FileDefinitions::WriteToBytes(document, "", true, true, bytes);
    return std::string(bytes.begin(), bytes.end());
}

Json::Value Unpack(const std::string& text)
{
    Json::Value document;
    std::string error;
    EXPECT_TRUE(FileDefinitions::FromBytes(text, true, true, document, error)) << error;
    return document;
}

// Runs a conversion's Read and checks that a failure leaves no record behind.
using Reader = std::function<bool(const Json::Value&, const Version&)>;

// Gives conversions with different record types one common signature, so that a table can hold any
// of them. The record type is fixed inside the lambda and only the success of the read comes out;
// the record itself is dropped.
template <typename Conversion, typename Record>
Reader ReaderOf()
{
    return [](const Json::Value& json, const Version& version) {
        // Starts as null so that the check after a failed read can tell whether anything was
        // handed out.
        Record* record = nullptr;
        const bool read = Conversion::Read(json, version, &record);
        // Takes the record over before the outcome is examined, so even one left behind by a
        // failed read is freed.
        std::unique_ptr<Record> owned(record);
        if (!read)
        {
            EXPECT_EQ(record, nullptr);
        }
        return read;
    };
}

// These readers live at namespace scope because table rows keep their addresses, not copies.
const Reader s_ReadVeldra = ReaderOf<VeldraProfileConversion, Veldra::Profile>();
const Reader s_ReadVeldraPro = ReaderOf<VeldraProProfileConversion, VeldraPro::Profile>();
const Reader s_ReadHandPose = ReaderOf<HandPoseCalibrationDataConversion, Veldra::HandPoseCalibrationData>();
const Reader s_ReadFingerMotion =
    ReaderOf<FingerMotionCalibrationDataConversion, Veldra::FingerMotionCalibrationData>();
const Reader s_ReadThumbMotion = ReaderOf<ThumbMotionCalibrationDataConversion, Veldra::ThumbMotionCalibrationData>();

// GloveProfileConversion leaves the output as it was when the read fails.
bool ReadTyped(const Json::Value& json, const Version& version)
{
    // The pointer starts at a live profile, not at null. A dispatcher that clears the output
    // before it fails would pass a null check, but not the comparison with this profile.
    auto sentinel = MakeVeldraProfile();
    GloveProfile* record = sentinel.get();
    const bool read = GloveProfileConversion::Read(json, version, &record);
    if (read)
    {
        // Success must replace the pointer with a new record. That record belongs to the caller
        // and is deleted here, while the sentinel stays with its own smart pointer.
        EXPECT_NE(record, sentinel.get());
        delete record;
    }
    else
    {
        EXPECT_EQ(record, sentinel.get());
    }
    return read;
}

// Goes through the dispatcher, which adds the "type" member that the documents of the single
// conversions lack. ReadTyped cannot choose a conversion without it.
Json::Value Typed(const GloveProfile& profile)
{
    Json::Value document;
    EXPECT_TRUE(GloveProfileConversion::Write(document, s_CurrentVersion, &profile));
    return document;
}

// The conversion has to be named by the caller, while the record type follows from the argument.
// The write must succeed, because the result serves as the unchanged base of table rows.
template <typename Conversion, typename Record>
Json::Value CaptureDocument(const Record& record)
{
    Json::Value document;
    EXPECT_TRUE(Conversion::Write(document, s_CurrentVersion, &record));
    return document;
}

// A profile kind without a profile class of its own.
class OddProfile : public GloveProfile
{
public:
    // The kind is free to choose and need not match the class. That allows profiles whose kind is
    // invalid, unknown, or claims to be Veldra although the object is no Veldra::Profile.
    explicit OddProfile(GloveProfileType type) : GloveProfile(type, Clock::now(), Side::Left) {}
    // The copy keeps the kind but gets a new creation time, because the constructor reads the
    // clock.
    GloveProfile* Clone() const override { return new OddProfile(GetProfileType()); }
};

// The key texts are part of the stored format. Writer and reader share the constants, so a changed
// text would still survive a round trip, while documents stored earlier would no longer be
// understood. Spelling the texts out here makes such a change visible.
TEST(GloveProfileConversionTest, KeyTexts)
{
    using VK = VeldraProfileConversion::Keys::V3_0_0;
    using FK = VeldraFingerProfileConversion::Keys::V3_0_0;
    using TK = VeldraThumbProfileConversion::Keys::V3_0_0;
    using CK = VeldraFingerCurveConversion::Keys::V3_0_0;
    using PK = VeldraProProfileConversion::Keys::V3_0_0;
    using PK31 = VeldraProProfileConversion::Keys::V3_1_0;
    using PF = VeldraProFingerProfileConversion::Keys::V3_0_0;
    using PT = VeldraProThumbProfileConversion::Keys::V3_0_0;
    using MK = VeldraProMeasurementsConversion::Keys::V3_1_0;
    using FM = VeldraProFingerMeasurementsConversion::Keys::V3_1_0;
    using TM = VeldraProThumbMeasurementsConversion::Keys::V3_1_0;
    using CD = VeldraProCalibrationDataConversion::Keys::V3_1_0;
    // Some texts do not follow the name of their constant and have to stay that way: s_Range is
    // stored as "minMaxRange", and s_CmcProportion as the plural "cmcProportions" although it
    // holds a single number. The s_Fingers rows also fix which array position belongs to which
    // finger, from index at 0 to pinky at 3.
    const std::vector<std::pair<const char*, const char*>> rows = {
        {GloveProfileConversion::Keys::V3_0_0::s_GloveProfileType, "type"},
        {VK::s_Side, "side"},
        {VK::s_WristRotationOffset, "wristRotationOffset"},
        {VK::s_PalmWidth, "palmWidth"},
        {VK::s_Fingers[0], "index"},
        {VK::s_Fingers[1], "middle"},
        {VK::s_Fingers[2], "ring"},
        {VK::s_Fingers[3], "pinky"},
        {VK::s_Thumb, "thumb"},
        {FK::s_SensorRotationOffset, "sensorRotationOffset"},
        {FK::s_Range, "minMaxRange"},
        {FK::s_McpPosition, "mcpPosition"},
        {FK::s_CoilToTipOffset, "coilToTipOffset"},
        {FK::s_Proportions, "proportions"},
        {FK::s_CmcProportion, "cmcProportions"},
        {FK::s_FingerCurve, "fingerCurve"},
        {TK::s_CmcPosition, "cmcPosition"},
        {TK::s_DefaultPose, "defaultPose"},
        {TK::s_CoilToTipOffset, "coilToTipOffset"},
        {TK::s_Proportions, "proportions"},
        {CK::s_Center, "center"},
        {CK::s_Points, "points"},
        {CK::s_Normals, "normals"},
        {HandPoseCalibrationDataConversion::Keys::V3_1_0::s_ImuRotation, "imuRotation"},
        {HandPoseCalibrationDataConversion::Keys::V3_1_0::s_ThumbSensorTransform, "thumbSensorTransform"},
        {HandPoseCalibrationDataConversion::Keys::V3_1_0::s_FingerSensorTransforms, "fingerSensorTransforms"},
        {FingerMotionCalibrationDataConversion::Keys::V3_1_0::s_FingerSensorTransforms, "fingerSensorTransforms"},
        {ThumbMotionCalibrationDataConversion::Keys::V3_1_0::s_ThumbSensorTransforms, "thumbSensorTransforms"},
        {PK::s_Side, "side"},
        {PK::s_WristPosition, "wristPosition"},
        {PK::s_WristRotationOffset, "wristRotationOffset"},
        {PK::s_Fingers[0], "index"},
        {PK::s_Fingers[1], "middle"},
        {PK::s_Fingers[2], "ring"},
        {PK::s_Fingers[3], "pinky"},
        {PK::s_Thumb, "thumb"},
        {PK31::s_Measurements, "measurements"},
        {PK31::s_CalibrationProfile, "calibrationProfile"},
        {PF::s_McpPosition, "mcpPosition"},
        {PF::s_CmcPosition, "cmcPosition"},
        {PF::s_FingerLength, "fingerLength"},
        {PF::s_Proportions, "proportions"},
        {PF::s_SensorRotationOffset, "sensorRotationOffset"},
        {PF::s_SensorYOffset, "sensorYOffset"},
        {PF::s_SensorZOffset, "sensorZOffset"},
        {PT::s_CmcPosition, "cmcPosition"},
        {PT::s_FingerLength, "fingerLength"},
        {PT::s_Proportions, "proportions"},
        {PT::s_SensorRotationOffset, "sensorRotationOffset"},
        {PT::s_SensorYOffset, "sensorYOffset"},
        {PT::s_SensorZOffset, "sensorZOffset"},
        {MK::s_Recalculate, "recalculate"},
        {MK::s_HandLength, "handLength"},
        {MK::s_HandWidth, "handWidth"},
        {MK::s_WristWidth, "wristWidth"},
        {MK::s_FingerMeasurements, "fingerMeasurements"},
        {MK::s_ThumbMeasurements, "thumbMeasurements"},
        {FM::s_WristToMCPLength, "wristToMCPLength"},
        {FM::s_MetacarpalLength, "metacarpalLength"},
        {FM::s_ProximalLength, "proximalLength"},
        {FM::s_IntermediateLength, "intermediateLength"},
        {FM::s_DistalLength, "distalLength"},
        {FM::s_TipThickness, "tipThickness"},
        {FM::s_TipToCasing, "tipToCasing"},
        {TM::s_MetacarpalLength, "metacarpalLength"},
        {TM::s_ProximalLength, "proximalLength"},
        {TM::s_DistalLength, "distalLength"},
        {TM::s_TipThickness, "tipThickness"},
        {TM::s_TipToCasing, "tipToCasing"},
        {CD::s_PalmPose, "palmPose"},
        {CD::s_FistPose, "fistPose"},
        {CD::s_FingerMotion, "fingerMotion"},
        {CD::s_ThumbMotion, "thumbMotion"},
    };
    for (const auto& row : rows)
    {
        // Compares the characters; a plain comparison of two C strings would compare their
        // addresses.
        EXPECT_STREQ(row.first, row.second);
    }
}

// What the writers put where, checked member by member against the samples.
TEST(GloveProfileConversionTest, WrittenLayoutsByTable)
{
    const Json::Value veldra = Document(*MakeVeldraProfile());
    const Json::Value pro = Document(*MakeVeldraProProfile());
    // The captures are one opaque text inside the profile, so no path can reach into them until
    // they are unpacked.
    const Json::Value captures = Unpack(At(pro, "calibrationProfile").asString());
    const std::string transform1 =
        R"({"pos": {"x": 1.25, "y": 1.5, "z": -1.25}, "rot": {"w": 0.5, "x": 0.5, "y": -0.5, "z": 1.25},
                                       "scale": {"x": 1.0, "y": 2.0, "z": 1.75}})";
    struct Row
    {
        const Json::Value* document;
        std::string path;
        std::string expected;
    };
    // The numbers are sums of powers of two, such as 0.01171875, which is 3/256. A float holds
    // them exactly and widening to the double of a JSON value changes nothing, so equality can be
    // exact. With 0.1 it would fail, because the nearest float widens to about 0.1000000015. Rows
    // that name a whole object, such as "thumb", also prove that it holds no further members.
    const std::vector<Row> rows = {
        {&veldra, "side", R"("left")"},
        {&veldra, "wristRotationOffset", R"({"w": 0.5, "x": -0.5, "y": 0.25, "z": 0.125})"},
        {&veldra, "palmWidth", "0.0625"},
        {&veldra, "index/sensorRotationOffset", R"({"w": 0.5, "x": -0.5, "y": 0.5, "z": 0.0})"},
        {&veldra, "middle/minMaxRange", R"({"x": 0.015625, "y": 1.125})"},
        {&veldra, "ring/mcpPosition", R"({"x": 3.0, "y": -0.03125, "z": 0.0078125})"},
        {&veldra, "pinky/coilToTipOffset", R"({"x": 0.0, "y": -0.0078125, "z": 0.01171875})"},
        {&veldra, "index/proportions", "[0.5, 0.25, 0.125]"},
        {&veldra, "ring/proportions", "null"},
        {&veldra, "pinky/cmcProportions", "0.84375"},
        {&veldra, "middle/fingerCurve", R"({"center": {"x": 0.25, "y": 1.0, "z": 0.0},
            "points": [{"x": 0.0, "y": 1.0, "z": 1.0}, {"x": 0.0, "y": 0.5, "z": 0.5}],
            "normals": [{"x": 1.0, "y": 0.0, "z": 0.0}, {"x": 0.5, "y": 0.5, "z": 0.0}]})"},
        {&veldra, "pinky/fingerCurve", R"({"center": {"x": 0.25, "y": 3.0, "z": 0.0}})"},
        {&veldra, "thumb", R"({"cmcPosition": {"x": 0.03125, "y": -0.0390625, "z": -0.046875},
            "defaultPose": {"x": 0.0625, "y": -0.0703125, "z": 0.025390625},
            "coilToTipOffset": {"x": 0.0, "y": -0.0078125, "z": 0.01171875}, "proportions": [0.4375, 0.3125, 0.25]})"},
        {&pro, "side", R"("right")"},
        {&pro, "wristPosition", R"({"x": -0.0234375, "y": -0.041015625, "z": -0.072265625})"},
        {&pro, "wristRotationOffset", R"({"w": 0.75, "x": 0.0, "y": -0.0625, "z": 0.0625})"},
        {&pro, "ring", R"({"mcpPosition": {"x": 0.5, "y": -0.03125, "z": 0.0234375},
            "cmcPosition": {"x": -0.03125, "y": -0.0390625, "z": -0.0625}, "fingerLength": 0.0859375,
            "proportions": [0.5, 0.25, 0.28125], "sensorRotationOffset": {"w": 1.0, "x": 0.0, "y": 0.25, "z": 0.0},
            "sensorYOffset": -0.0078125, "sensorZOffset": 0.01171875})"},
        {&pro, "middle/proportions", "null"},
        {&pro, "thumb", R"({"cmcPosition": {"x": 0.03125, "y": -0.046875, "z": -0.05078125}, "fingerLength": 0.09375,
            "proportions": [0.4375, 0.3125, 0.25], "sensorRotationOffset": {"w": 0.75, "x": 0.0, "y": 0.0, "z": -0.25},
            "sensorYOffset": -0.005859375, "sensorZOffset": 0.001953125})"},
        {&pro, "measurements/recalculate", "true"},
        {&pro, "measurements/handLength", "0.1875"},
        {&pro, "measurements/handWidth", "0.0859375"},
        {&pro, "measurements/wristWidth", "0.0625"},
        {&pro, "measurements/fingerMeasurements/3", R"({"wristToMCPLength": 0.1171875, "metacarpalLength": 0.0625,
            "proximalLength": 0.046875, "intermediateLength": 0.03125, "distalLength": 0.0234375,
            "tipThickness": 0.015625, "tipToCasing": 0.0068359375})"},
        {&pro, "measurements/thumbMeasurements", R"({"metacarpalLength": 0.046875, "proximalLength": 0.03125,
            "distalLength": 0.02734375, "tipThickness": 0.01953125, "tipToCasing": 0.005859375})"},
        {&captures, "palmPose/imuRotation", R"({"w": 0.5, "x": 0.25, "y": 0.5, "z": -0.5})"},
        {&captures, "palmPose/fingerSensorTransforms/0", transform1},
        {&captures, "fistPose/thumbSensorTransform", R"({"pos": {"x": -0.75, "y": -0.5, "z": 0.75},
            "rot": {"w": 0.5, "x": 0.5, "y": -0.5, "z": -0.75}, "scale": {"x": 1.0, "y": 2.0, "z": -0.25}})"},
        {&captures, "fingerMotion/fingerSensorTransforms/3", "[]"},
        {&captures, "thumbMotion/thumbSensorTransforms/1/pos", R"({"x": -2.0, "y": -1.75, "z": 2.0})"},
    };
    for (const Row& row : rows)
    {
        // Both sides are parsed values, so spacing and the order of members in the expected text
        // do not matter.
        EXPECT_EQ(At(*row.document, row.path), Parse(row.expected)) << row.path << "\n"
                                                                    << Styled(At(*row.document, row.path));
    }

    // jsoncpp returns member names in sorted order, so the expected lists are alphabetical
    // whatever order the writer used. They catch an additional top-level member that no row above
    // would notice.
    const auto members = [](const Json::Value& value) { return value.getMemberNames(); };
    EXPECT_EQ(members(veldra), (std::vector<std::string>{"index", "middle", "palmWidth", "pinky", "ring", "side",
                                                         "thumb", "wristRotationOffset"}));
    EXPECT_EQ(members(pro),
              (std::vector<std::string>{"calibrationProfile", "index", "measurements", "middle", "pinky", "ring",
                                        "side", "thumb", "wristPosition", "wristRotationOffset"}));
    EXPECT_EQ(members(captures), (std::vector<std::string>{"fingerMotion", "fistPose", "palmPose", "thumbMotion"}));
    EXPECT_EQ(At(captures, "palmPose/fingerSensorTransforms").size(), 4u);
    // Each finger has a motion path of its own length: three transforms for finger 2, and none for
    // finger 3 in the table above.
    EXPECT_EQ(At(captures, "fingerMotion/fingerSensorTransforms/2").size(), 3u);
    // The packed text is base64 of a gzip stream.
    const std::string packed = FileDefinitions::DecodeBase64(At(pro, "calibrationProfile").asString());
    // Guards the two index accesses below, which look for the identification bytes of gzip.
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1Fu);
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8Bu);
}

// Write then read gives the same content, with the creation time of the read,
// directly and through the kind dispatcher.
TEST(GloveProfileConversionTest, ProfilesRoundTripByTable)
{
    // Setting a switch to false leaves out an optional part of the sample. bare drops the
    // measurements and captures as a whole; partial keeps both but takes out finger measurements 2
    // and 3, the thumb measurements and the palm capture.
    VeldraProParts bare;
    bare.measurements = false;
    bare.captures = false;
    VeldraProParts partial;
    partial.fingerMeasurements = {true, true, false, false};
    partial.thumbMeasurements = false;
    partial.palmCapture = false;

    struct Row
    {
        std::string name;
        // A function and not a profile, because a unique_ptr cannot be copied out of an
        // initializer list. The lambdas refer to bare and partial, which therefore have to outlive
        // the rows.
        std::function<std::unique_ptr<GloveProfile>()> make;
        // An absent part is stored in one of two ways. The bare profile has no "measurements"
        // member at all, while finger measurements 2 and 3 of the partial one are null entries,
        // since the position in the array tells which finger is meant.
        std::vector<std::string> absentMembers;
        std::vector<std::string> nullMembers;
    };
    const std::vector<Row> rows = {
        {"veldra left", [] { return MakeVeldraProfile(Side::Left); }, {}, {"ring/proportions"}},
        {"veldra centre", [] { return MakeVeldraProfile(Side::Centre); }, {"pinky/fingerCurve/points"}, {}},
        {"veldraPro full", [] { return MakeVeldraProProfile(); }, {}, {"middle/proportions"}},
        {"veldraPro bare",
         [&] { return MakeVeldraProProfile(bare, Side::Left); },
         {"measurements", "calibrationProfile"},
         {}},
        {"veldraPro partial",
         [&] { return MakeVeldraProProfile(partial); },
         {},
         {"measurements/fingerMeasurements/2", "measurements/fingerMeasurements/3", "measurements/thumbMeasurements"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<GloveProfile> profile = row.make();
        const Json::Value written = Document(*profile);
        const Json::Value typed = Typed(*profile);
        for (const std::string& path : row.absentMembers)
        {
            const std::size_t slash = path.rfind('/');
            const Json::Value& parent = slash == std::string::npos ? written : At(written, path.substr(0, slash));
            // Asks the parent with isMember, because At returns null for a missing member and for
            // a null member alike.
            EXPECT_FALSE(parent.isMember(slash == std::string::npos ? path : path.substr(slash + 1))) << path;
        }
        for (const std::string& path : row.nullMembers)
        {
            EXPECT_TRUE(At(written, path).isNull()) << path;
        }
        EXPECT_EQ(At(typed, "type").asString(),
                  profile->GetProfileType() == GloveProfileType::Veldra ? "veldra" : "veldraPro");

        // The direct route reads the document without a kind through the matching conversion; the
        // other lets the dispatcher choose by the "type" member. Both must end in the same
        // content.
        for (const bool throughType : {false, true})
        {
            // The creation time is not stored, so the read stamps the record with the current
            // time. That value cannot be predicted, and the checks below place it between two
            // readings of the same clock.
            const auto before = Clock::now();
            GloveProfile* read = nullptr;
            if (throughType)
            {
                ASSERT_TRUE(GloveProfileConversion::Read(typed, s_CurrentVersion, &read));
            }
            else if (profile->GetProfileType() == GloveProfileType::Veldra)
            {
                // Read fills a pointer to the exact profile class. A pointer to a GloveProfile
                // pointer would not convert, so a local of the right type is filled first and then
                // assigned to the base pointer.
                Veldra::Profile* veldra = nullptr;
                ASSERT_TRUE(VeldraProfileConversion::Read(written, s_CurrentVersion, &veldra));
                read = veldra;
            }
            else
            {
                VeldraPro::Profile* pro = nullptr;
                ASSERT_TRUE(VeldraProProfileConversion::Read(written, s_CurrentVersion, &pro));
                read = pro;
            }
            const auto after = Clock::now();
            const std::unique_ptr<GloveProfile> owned(read);
            EXPECT_EQ(read->GetProfileType(), profile->GetProfileType());
            EXPECT_EQ(read->GetSide(), profile->GetSide());
            EXPECT_GE(read->GetInitTimestamp(), before);
            EXPECT_LE(read->GetInitTimestamp(), after);
            // Writing the read profile again and comparing the documents covers each stored member
            // at once, without asking a getter for every field.
            EXPECT_EQ(Document(*read), written) << Styled(Document(*read));
        }
    }

    // The record side of the optional parts.
    VeldraPro::Profile* read = nullptr;
    // The documents show absent parts only as null or left out. Here the record has to hold null
    // pointers for the same parts, while the parts that were present still have theirs.
    ASSERT_TRUE(VeldraProProfileConversion::Read(Document(*MakeVeldraProProfile(partial)), s_CurrentVersion, &read));
    const std::unique_ptr<VeldraPro::Profile> owned(read);
    const auto fingers = read->GetMeasurementsPtr()->GetFingerMeasurementPtrs();
    EXPECT_NE(fingers[1], nullptr);
    EXPECT_EQ(fingers[2], nullptr);
    EXPECT_EQ(fingers[3], nullptr);
    EXPECT_EQ(read->GetMeasurementsPtr()->GetThumbMeasurementsPtr(), nullptr);
    EXPECT_EQ(read->GetCalibrationDataPtr()->GetPalmDataPtr(), nullptr);
    EXPECT_NE(read->GetCalibrationDataPtr()->GetFistDataPtr(), nullptr);
    EXPECT_TRUE(read->GetMeasurementsPtr()->GetRecalculate());
}

// Reads that must fail, each leaving no record behind and raising nothing.
TEST(GloveProfileConversionTest, ReadFailuresByTable)
{
    const Json::Value veldra = Document(*MakeVeldraProfile());
    const Json::Value pro = Document(*MakeVeldraProProfile());
    const Json::Value typed = Typed(*MakeVeldraProfile());
    const Json::Value typedPro = Typed(*MakeVeldraProProfile());
    const std::unique_ptr<Veldra::HandPoseCalibrationData> pose(MakeHandPose(0.5f));
    const std::unique_ptr<Veldra::FingerMotionCalibrationData> fingers(MakeFingerMotion());
    const std::unique_ptr<Veldra::ThumbMotionCalibrationData> thumb(MakeThumbMotion());
    const Json::Value poseDoc = CaptureDocument<HandPoseCalibrationDataConversion>(*pose);
    const Json::Value fingersDoc = CaptureDocument<FingerMotionCalibrationDataConversion>(*fingers);
    const Json::Value thumbDoc = CaptureDocument<ThumbMotionCalibrationDataConversion>(*thumb);

    // Marks a row that deletes its member. The text is no JSON, so it cannot be confused with a
    // real replacement. A row with an empty path leaves the document alone and fails through its
    // version only.
    const std::string removed = "<removed>";
    struct Row
    {
        std::string name;
        const Reader* reader;
        const Json::Value* base;
        std::string path;
        std::string replacement;
        Version version;
    };
    // Rows store the address of a Reader, so the plain function needs a named object that lives as
    // long as the table.
    const Reader typedReader = &ReadTyped;
    // 1e39 and -1e300 are valid doubles but lie outside the float range, which ends near 3.4e38,
    // so these reads must fail when the number is narrowed. The version rows sit just below the
    // first layout that has the data: 2.9.9 before 3.0.0 for profiles, 3.0.0 before 3.1.0 for
    // captures. In the row over the cap, s_MaxPackedTextSize blanks gain at least two quotation
    // marks when written as JSON, which takes them past the limit.
    const std::vector<Row> rows = {
        {"side in upper case", &s_ReadVeldra, &veldra, "side", R"("Left")", s_CurrentVersion},
        {"side missing", &s_ReadVeldra, &veldra, "side", removed, s_CurrentVersion},
        {"palm width a text", &s_ReadVeldra, &veldra, "palmWidth", R"("wide")", s_CurrentVersion},
        {"finger a text", &s_ReadVeldra, &veldra, "middle", R"("text")", s_CurrentVersion},
        {"thumb a number", &s_ReadVeldra, &veldra, "thumb", "5", s_CurrentVersion},
        {"proportion a text", &s_ReadVeldra, &veldra, "index/proportions", R"([0.5, "x"])", s_CurrentVersion},
        {"proportions an object", &s_ReadVeldra, &veldra, "ring/proportions", R"({"a": 1})", s_CurrentVersion},
        {"curve point a text", &s_ReadVeldra, &veldra, "index/fingerCurve/points/1", R"("p")", s_CurrentVersion},
        {"curve normals a number", &s_ReadVeldra, &veldra, "index/fingerCurve/normals", "3", s_CurrentVersion},
        {"curve an array", &s_ReadVeldra, &veldra, "index/fingerCurve", "[1]", s_CurrentVersion},
        {"quaternion member a text", &s_ReadVeldra, &veldra, "wristRotationOffset/w", R"("one")", s_CurrentVersion},
        {"number beyond the float range", &s_ReadVeldra, &veldra, "palmWidth", "1e39", s_CurrentVersion},
        {"curve point beyond the float range", &s_ReadVeldra, &veldra, "middle/fingerCurve/points/0/y", "-1e300",
         s_CurrentVersion},
        {"veldra before 3.0.0", &s_ReadVeldra, &veldra, "", "", Version(2, 9, 9)},
        {"type invalid", &typedReader, &typed, "type", R"("invalid")", s_CurrentVersion},
        {"type missing", &typedReader, &typed, "type", removed, s_CurrentVersion},
        {"type in upper case", &typedReader, &typed, "type", R"("Veldra")", s_CurrentVersion},
        {"type an array", &typedReader, &typed, "type", R"(["veldra"])", s_CurrentVersion},
        {"typed pro without side", &typedReader, &typedPro, "side", removed, s_CurrentVersion},
        {"pro side missing", &s_ReadVeldraPro, &pro, "side", removed, s_CurrentVersion},
        {"pro wrist a text", &s_ReadVeldraPro, &pro, "wristPosition", R"("here")", s_CurrentVersion},
        {"pro finger an array", &s_ReadVeldraPro, &pro, "pinky", "[]", s_CurrentVersion},
        {"pro thumb length a text", &s_ReadVeldraPro, &pro, "thumb/fingerLength", R"("long")", s_CurrentVersion},
        {"measurements a text", &s_ReadVeldraPro, &pro, "measurements", R"("tall")", s_CurrentVersion},
        {"finger measurements an object", &s_ReadVeldraPro, &pro, "measurements/fingerMeasurements", R"({"index": {}})",
         s_CurrentVersion},
        {"finger measurement a number", &s_ReadVeldraPro, &pro, "measurements/fingerMeasurements/1", "7",
         s_CurrentVersion},
        {"thumb measurements a text", &s_ReadVeldraPro, &pro, "measurements/thumbMeasurements", R"("thumb")",
         s_CurrentVersion},
        {"recalculate a text", &s_ReadVeldraPro, &pro, "measurements/recalculate", R"("yes")", s_CurrentVersion},
        {"captures that decode to nothing", &s_ReadVeldraPro, &pro, "calibrationProfile", R"("=")", s_CurrentVersion},
        {"captures that are no gzip", &s_ReadVeldraPro, &pro, "calibrationProfile", R"("AAAA")", s_CurrentVersion},
        {"captures an object", &s_ReadVeldraPro, &pro, "calibrationProfile", "{}", s_CurrentVersion},
        {"packed capture a text", &s_ReadVeldraPro, &pro, "calibrationProfile",
         Json::Value(Pack(Parse(R"({"palmPose": "text"})"))).toStyledString(), s_CurrentVersion},
        {"packed motion path a number", &s_ReadVeldraPro, &pro, "calibrationProfile",
         Json::Value(Pack(Parse(R"({"fingerMotion": {"fingerSensorTransforms": [[], 5]}})"))).toStyledString(),
         s_CurrentVersion},
        {"pro number beyond the float range", &s_ReadVeldraPro, &pro, "index/mcpPosition/x", "-1e300",
         s_CurrentVersion},
        {"packed number beyond the float range", &s_ReadVeldraPro, &pro, "calibrationProfile",
         Json::Value(Pack(Parse(R"({"thumbMotion": {"thumbSensorTransforms": [{"pos": {"x": 1e39}}]}})")))
             .toStyledString(),
         s_CurrentVersion},
        {"packed text inflating over the cap", &s_ReadVeldraPro, &pro, "calibrationProfile",
         Json::Value(Pack(Json::Value(std::string(VeldraProCalibrationDataConversion::s_MaxPackedTextSize, ' '))))
             .toStyledString(),
         s_CurrentVersion},
        {"pro before 3.0.0", &s_ReadVeldraPro, &pro, "", "", Version(2, 2, 0)},
        {"pose transforms an object", &s_ReadHandPose, &poseDoc, "fingerSensorTransforms", "{}", s_CurrentVersion},
        {"pose transforms missing", &s_ReadHandPose, &poseDoc, "fingerSensorTransforms", removed, s_CurrentVersion},
        {"pose transform a text", &s_ReadHandPose, &poseDoc, "fingerSensorTransforms/1", R"("t")", s_CurrentVersion},
        {"pose thumb a number", &s_ReadHandPose, &poseDoc, "thumbSensorTransform", "1", s_CurrentVersion},
        {"pose from 3.0.0", &s_ReadHandPose, &poseDoc, "", "", s_Version300},
        {"motion not an array", &s_ReadFingerMotion, &fingersDoc, "fingerSensorTransforms", "{}", s_CurrentVersion},
        {"motion path not an array", &s_ReadFingerMotion, &fingersDoc, "fingerSensorTransforms/2", "{}",
         s_CurrentVersion},
        {"motion transform an array", &s_ReadFingerMotion, &fingersDoc, "fingerSensorTransforms/0/0", "[]",
         s_CurrentVersion},
        {"motion from 3.0.0", &s_ReadFingerMotion, &fingersDoc, "", "", s_Version300},
        {"thumb path missing", &s_ReadThumbMotion, &thumbDoc, "thumbSensorTransforms", removed, s_CurrentVersion},
        {"thumb path a text", &s_ReadThumbMotion, &thumbDoc, "thumbSensorTransforms", R"("t")", s_CurrentVersion},
        {"thumb motion from 3.0.0", &s_ReadThumbMotion, &thumbDoc, "", "", s_Version300},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Json::Value document = *row.base;
        if (row.replacement == removed)
        {
            Remove(document, row.path);
        }
        else if (!row.path.empty())
        {
            // Replacements are JSON source and are parsed here. The packed captures are plain
            // strings, so their rows pass through toStyledString, which adds the quotation marks
            // and escapes that Parse needs.
            MutableAt(document, row.path) = Parse(row.replacement);
        }
        // The unchanged document reads.
        EXPECT_TRUE((*row.reader)(*row.base, s_CurrentVersion));
        // Stays true if the read raises, so the check for false then fails as well.
        bool read = true;
        EXPECT_NO_THROW(read = (*row.reader)(document, row.version));
        EXPECT_FALSE(read);
    }
}

// gzip of a text, as the container writes it.
std::string Gzip(const std::string& text)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives an upper limit for compressing the text in one call and has to be asked
    // after deflateInit2, because it depends on the chosen settings. With that much room a single
    // call with Z_FINISH must reach the end of the stream. The function exists beside Pack because
    // Pack writes JSON documents, while a test needs compressed text that is not JSON.
    std::string output(deflateBound(&stream, static_cast<uLong>(text.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts the string to the bytes actually produced; the rest is zero filling from the generous
    // first size.
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

int CaptureCount(const VeldraPro::CalibrationData& captures)
{
    // Each comparison counts as 0 or 1, so the sum runs from 0 to 4.
    return (captures.GetPalmDataPtr() != nullptr) + (captures.GetFistDataPtr() != nullptr) +
           (captures.GetFingerMotionDataPtr() != nullptr) + (captures.GetThumbMotionDataPtr() != nullptr);
}

// Reads that succeed although parts are missing or null, or are stored by an
// older layout.
TEST(GloveProfileConversionTest, OptionalPartsAndOlderLayoutsByTable)
{
    const Json::Value full = Document(*MakeVeldraProProfile());
    Json::Value withoutPalm = Unpack(At(full, "calibrationProfile").asString());
    // The palm entry is set to null while its key stays, so the read has to treat a null capture
    // as absent and still read the other three.
    withoutPalm["palmPose"] = Json::Value();

    // Differs from 0 on purpose: a profile may have a captures record that holds no capture, or no
    // such record at all. Text that inflates to "plain" gives the first, an empty text the second.
    constexpr int s_NoRecord = -1;
    struct Row
    {
        std::string name;
        std::string path;
        // No value and a null Json::Value are different cases: the first removes the member, the
        // second keeps the key and stores null under it.
        std::optional<Json::Value> replacement; // none: the member is removed
        Version version;
        bool measurements;
        bool thumbMeasurements;
        int captures; // present captures, or s_NoRecord
    };
    // Rows with an empty path read the full document unchanged, and their replacement is not used.
    // The same document read as 3.0.0 yields neither measurements nor captures although both
    // members are there, because that layout does not know them. A packed text that cannot be
    // inflated fails the read, as the table of failures shows, but one that inflates to something
    // other than JSON is accepted with 0 captures.
    const std::vector<Row> rows = {
        {"3.1.1 reads everything", "", Json::Value(), s_CurrentVersion, true, true, 4},
        {"3.1.0 reads everything", "", Json::Value(), s_Version310, true, true, 4},
        {"3.0.0 ignores measurements and captures", "", Json::Value(), s_Version300, false, false, s_NoRecord},
        {"empty captures text", "calibrationProfile", Json::Value(""), s_CurrentVersion, true, true, s_NoRecord},
        {"null captures", "calibrationProfile", Json::Value(), s_CurrentVersion, true, true, s_NoRecord},
        {"no captures member", "calibrationProfile", std::nullopt, s_CurrentVersion, true, true, s_NoRecord},
        {"captures that inflate to a plain word", "calibrationProfile",
         Json::Value(FileDefinitions::EncodeBase64(Gzip("plain"))), s_CurrentVersion, true, true, 0},
        {"captures without the flat hand", "calibrationProfile", Json::Value(Pack(withoutPalm)), s_CurrentVersion, true,
         true, 3},
        {"no measurements member", "measurements", std::nullopt, s_CurrentVersion, false, false, 4},
        {"thumb measurements null", "measurements/thumbMeasurements", Json::Value(), s_CurrentVersion, true, false, 4},
        {"no thumb measurements member", "measurements/thumbMeasurements", std::nullopt, s_CurrentVersion, true, false,
         4},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Json::Value document = full;
        if (!row.replacement)
        {
            Remove(document, row.path);
        }
        else if (!row.path.empty())
        {
            MutableAt(document, row.path) = *row.replacement;
        }
        VeldraPro::Profile* read = nullptr;
        ASSERT_TRUE(VeldraProProfileConversion::Read(document, row.version, &read));
        const std::unique_ptr<VeldraPro::Profile> owned(read);
        // Stops the test on a mismatch, because the next step follows the pointer when
        // measurements are expected. The captures check below is an ASSERT for the same reason.
        ASSERT_EQ(read->GetMeasurementsPtr() != nullptr, row.measurements);
        if (row.measurements)
        {
            EXPECT_EQ(read->GetMeasurementsPtr()->GetThumbMeasurementsPtr() != nullptr, row.thumbMeasurements);
        }
        ASSERT_EQ(read->GetCalibrationDataPtr() != nullptr, row.captures != s_NoRecord);
        if (row.captures != s_NoRecord)
        {
            EXPECT_EQ(CaptureCount(*read->GetCalibrationDataPtr()), row.captures);
        }
        // The geometry is the same whatever the layout.
        Json::Value geometry = Document(*read);
        Json::Value expected = full;
        // These two members are what the rows change, so they are taken out of both documents.
        // What remains, the hand's geometry, has to match the full sample exactly, even when it
        // was read as 3.0.0.
        for (const char* key : {"measurements", "calibrationProfile"})
        {
            geometry.removeMember(key);
            expected.removeMember(key);
        }
        EXPECT_EQ(geometry, expected);
    }
}

// The records hold four finger entries: longer arrays have their extra
// elements ignored (even elements of the wrong kind), shorter ones leave
// identity transforms, empty paths or absent measurements.
TEST(GloveProfileConversionTest, FingerArraysLongerOrShorterThanFourByTable)
{
    using Rewrite = std::function<bool(const Json::Value&, Json::Value&)>;
    // Builds a function that reads a document and writes the record out again, which makes the
    // filled or ignored entries visible as JSON. The two arguments only carry types: an empty
    // conversion object and a null pointer of the record type, neither of which is used as a
    // value.
    const auto rewriteOf = [](auto conversion, auto* recordType) -> Rewrite {
        using Conversion = decltype(conversion);
        using Record = std::remove_pointer_t<decltype(recordType)>;
        return [](const Json::Value& in, Json::Value& out) {
            Record* record = nullptr;
            // A failed read returns before anything is written, so the output document stays as
            // the caller passed it.
            if (!Conversion::Read(in, s_CurrentVersion, &record))
            {
                return false;
            }
            const std::unique_ptr<Record> owned(record);
            return Conversion::Write(out, s_CurrentVersion, record);
        };
    };
    const Rewrite pose =
        rewriteOf(HandPoseCalibrationDataConversion{}, static_cast<Veldra::HandPoseCalibrationData*>(nullptr));
    const Rewrite motion =
        rewriteOf(FingerMotionCalibrationDataConversion{}, static_cast<Veldra::FingerMotionCalibrationData*>(nullptr));
    const Rewrite measurements =
        rewriteOf(VeldraProMeasurementsConversion{}, static_cast<VeldraPro::Measurements*>(nullptr));

    const std::unique_ptr<Veldra::HandPoseCalibrationData> poseRecord(MakeHandPose(0.5f));
    const std::unique_ptr<Veldra::FingerMotionCalibrationData> motionRecord(MakeFingerMotion());
    const Json::Value poseDoc = CaptureDocument<HandPoseCalibrationDataConversion>(*poseRecord);
    const Json::Value motionDoc = CaptureDocument<FingerMotionCalibrationDataConversion>(*motionRecord);
    const Json::Value measurementsDoc = At(Document(*MakeVeldraProProfile()), "measurements");
    Json::Value identity(Json::objectValue);
    // The expected filling for poses is the default transform, written by the transform conversion
    // so that its layout need not be repeated here.
    ASSERT_TRUE(TransformConversion::Write(identity, s_CurrentVersion, Transform::Default()));

    struct Row
    {
        std::string name;
        const Rewrite* rewrite;
        const Json::Value* base;
        std::string arrayPath;
        Json::ArrayIndex keep;
        std::vector<Json::Value> appended;
        Json::Value fill; // what the rewritten array holds past the kept elements
    };
    const Json::Value someTransform = At(poseDoc, "thumbSensorTransform");
    // Each conversion fills a short array in its own way: poses get identity transforms, motions
    // get empty paths and measurements get null. The rows of six keep the four real entries and
    // append a well-formed one and one of the wrong kind, so neither the number nor the kind of
    // later elements may matter. Their fill is never used.
    const std::vector<Row> rows = {
        {"pose of two", &pose, &poseDoc, "fingerSensorTransforms", 2, {}, identity},
        {"pose of six", &pose, &poseDoc, "fingerSensorTransforms", 4, {someTransform, Json::Value("junk")}, {}},
        {"motion of two", &motion, &motionDoc, "fingerSensorTransforms", 2, {}, Json::Value(Json::arrayValue)},
        {"motion of six",
         &motion,
         &motionDoc,
         "fingerSensorTransforms",
         4,
         {Json::Value(Json::arrayValue), Json::Value(7)},
         {}},
        {"measurements of two", &measurements, &measurementsDoc, "fingerMeasurements", 2, {}, Json::Value()},
        {"measurements of six",
         &measurements,
         &measurementsDoc,
         "fingerMeasurements",
         4,
         {At(measurementsDoc, "fingerMeasurements/0"), Json::Value("junk")},
         {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Json::Value input = *row.base;
        Json::Value& array = MutableAt(input, row.arrayPath);
        // With keep at 2 the entries 2 and 3 are dropped. With keep at 4 nothing is cut, and the
        // appended elements land at positions 4 and 5.
        array.resize(row.keep);
        for (const Json::Value& element : row.appended)
        {
            array.append(element);
        }
        Json::Value expected = *row.base;
        Json::Value& expectedArray = MutableAt(expected, row.arrayPath);
        // For a short array this replaces entries 2 and 3 with the filling. With keep at 4 the
        // loop does not run, so the appended elements are not expected in the result.
        for (Json::ArrayIndex i = row.keep; i < 4; ++i)
        {
            expectedArray[i] = row.fill;
        }

        Json::Value rewritten;
        bool read = false;
        EXPECT_NO_THROW(read = (*row.rewrite)(input, rewritten));
        ASSERT_TRUE(read);
        EXPECT_EQ(rewritten, expected) << Styled(rewritten);
    }
}

// Any member replaced by a value of another JSON kind makes the read succeed
// or fail, but never raise. Covers every member of both profile layouts and of
// the captures (packing them is covered by the tables above).
TEST(GloveProfileConversionTest, WrongKindsNeverRaise)
{
    // Null, booleans and numbers convert into each other; texts, arrays and
    // objects do not.
    const std::vector<Json::Value> replacements = {
        Json::Value("text"),
        Parse("[1, {}]"),
        Json::Value(Json::objectValue),
        Json::Value(-3),
    };
    const Json::Value pro = Document(*MakeVeldraProProfile());
    // The packed captures are walked on their own.
    Json::Value geometry = pro;
    // Replacing a member inside the packed text would mean packing it again for each try, so the
    // captures form a target of their own. The profile still reads without this member because
    // captures are optional.
    geometry.removeMember("calibrationProfile");
    struct Target
    {
        std::string name;
        Json::Value document;
        std::function<bool(const Json::Value&)> read;
    };
    // The profile geometry is walked under two versions, since the 3.0.0 layout leaves out the
    // measurements and so takes a different way through the reader. The typed target adds the
    // "type" member to the ones that get replaced.
    const std::vector<Target> targets = {
        {"veldra", Document(*MakeVeldraProfile()),
         [](const Json::Value& d) { return s_ReadVeldra(d, s_CurrentVersion); }},
        {"typed veldra", Typed(*MakeVeldraProfile()),
         [](const Json::Value& d) { return ReadTyped(d, s_CurrentVersion); }},
        {"veldraPro", geometry, [](const Json::Value& d) { return s_ReadVeldraPro(d, s_CurrentVersion); }},
        {"veldraPro 3.0.0", geometry, [](const Json::Value& d) { return s_ReadVeldraPro(d, s_Version300); }},
        {"captures", Unpack(At(pro, "calibrationProfile").asString()),
         [](const Json::Value& captures) {
             // The reads run in this order and stop at the first refusal. Only one member is
             // changed at a time, so the captures in front of the changed one still read and the
             // walk reaches the last of them.
             return s_ReadHandPose(captures["palmPose"], s_CurrentVersion) &&
                    s_ReadHandPose(captures["fistPose"], s_CurrentVersion) &&
                    s_ReadFingerMotion(captures["fingerMotion"], s_CurrentVersion) &&
                    s_ReadThumbMotion(captures["thumbMotion"], s_CurrentVersion);
         }},
    };
    for (const Target& target : targets)
    {
        std::vector<std::string> paths;
        CollectPaths(target.document, "", paths);
        // Ensures that the walk really has members to replace; an empty document would pass the
        // loop without testing anything.
        ASSERT_GT(paths.size(), 20u) << target.name;
        std::size_t refused = 0;
        Json::Value document = target.document;
        for (const std::string& path : paths)
        {
            // Replaced in place and put back afterwards.
            Json::Value& member = MutableAt(document, path);
            // A copy is needed because member refers into the document and is about to be
            // overwritten. Parents come before their members in the list, so once "index" has been
            // replaced by a text, "index/proportions" exists again only after the parent has been
            // put back.
            const Json::Value original = member;
            for (const Json::Value& replacement : replacements)
            {
                member = replacement;
                try
                {
                    // Whether a single replacement is refused is left open: -3 is a fine value for
                    // a number member but not for an object. The count only has to show that the
                    // reader refuses some of them.
                    refused += target.read(document) ? 0 : 1;
                }
                catch (const std::exception& e)
                {
                    ADD_FAILURE() << target.name << " " << path << " -> " << replacement.toStyledString() << e.what();
                }
            }
            member = original;
        }
        // Shows that each member was put back, so every try started from the intact document.
        EXPECT_EQ(document, target.document);
        EXPECT_GT(refused, 0u) << target.name;
    }
}

// What the writers refuse, and what they leave in the document then.
TEST(GloveProfileConversionTest, WriteRefusalsByTable)
{
    const auto sample = MakeVeldraProfile();
    // Builds a copy of the sample with one chosen defect: an odd side, a finger slot left null, an
    // index finger without its curve, or an unusual palm width. Passing -1 as missingFinger leaves
    // out none. The sample is used by reference and must outlive the lambda; its fingers, curves
    // and thumb are copied, so the two profiles share no parts.
    const auto veldra = [&sample](Side side, int missingFinger, bool indexCurve, float palmWidth = 0.0625f) {
        // The empty braces set the four pointers to null, so a skipped finger stays null.
        std::array<Veldra::FingerProfile*, 4> fingers{};
        for (int i = 0; i < 4; ++i)
        {
            const Veldra::FingerProfile& f = *sample->GetFingerPtrs()[i];
            if (i == missingFinger)
            {
                continue;
            }
            Veldra::FingerCurve* curve = (i == 0 && !indexCurve) ? nullptr : f.GetFingerCurvePtr()->Clone();
            fingers[i] = new Veldra::FingerProfile(f.GetSensorRotationOffset(), curve, f.GetRange(), f.GetMcpPosition(),
                                                   f.GetProportions(), f.GetCmcProportion(), f.GetCoilToTipOffset());
        }
        return std::make_unique<Veldra::Profile>(Clock::now(), side, sample->GetWristRotationOffset(), palmWidth,
                                                 fingers, sample->GetThumbPtr()->Clone());
    };
    // Builds a profile whose only capture is a thumb motion with a single transform. The geometry
    // is cloned from the ordinary sample and the measurements are left out, so a refusal can only
    // come from the given transform.
    const auto proWithThumbMotion = [](const Transform& sample) {
        const auto geometry = MakeVeldraProProfile();
        std::array<VeldraPro::FingerProfile*, 4> fingers{};
        for (int i = 0; i < 4; ++i)
        {
            fingers[i] = geometry->GetFingerPtrs()[i]->Clone();
        }
        auto* captures =
            new VeldraPro::CalibrationData(nullptr, nullptr, nullptr, new Veldra::ThumbMotionCalibrationData({sample}));
        return std::make_unique<VeldraPro::Profile>(Clock::now(), Side::Right, geometry->GetWristPosition(),
                                                    geometry->GetWristRotationOffset(), fingers,
                                                    geometry->GetThumbPtr()->Clone(), nullptr, captures);
    };
    // JSON has no number for NaN or infinity, so the writers have to refuse them; the stored
    // document could not be read back.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // A value outside the sides that have a text. Both writers refuse it before they store
    // anything, which is why the rows expect the document to be null still.
    const Side outOfRange = static_cast<Side>(9);
    // std::function requires a target that can be copied, so the profile is held by a shared_ptr;
    // a captured unique_ptr would not compile. A null profile can be passed the same way.
    const auto typedWrite = [](std::shared_ptr<const GloveProfile> profile) {
        return [profile](Json::Value& json) {
            return GloveProfileConversion::Write(json, s_CurrentVersion, profile.get());
        };
    };

    struct Row
    {
        std::string name;
        std::function<bool(Json::Value&)> write;
        bool result;
        std::string expected; // the document after the call; empty: not examined
    };
    // The document left behind shows how far a refused write got. The dispatcher stores the kind
    // before the profile, so an invalid kind leaves "invalid" and a false Veldra leaves "veldra",
    // while kind 7 has no text and leaves null. An absent capture is no refusal: it is written as
    // null and reported as success.
    const std::vector<Row> rows = {
        {"kind invalid", typedWrite(std::make_shared<OddProfile>(GloveProfileType::Invalid)), false,
         R"({"type": "invalid"})"},
        {"kind unknown", typedWrite(std::make_shared<OddProfile>(static_cast<GloveProfileType>(7))), false, "null"},
        {"kind veldra without its class", typedWrite(std::make_shared<OddProfile>(GloveProfileType::Veldra)), false,
         R"({"type": "veldra"})"},
        {"no profile", typedWrite(nullptr), false, "null"},
        {"veldra side out of range",
         [&](Json::Value& json) {
             return VeldraProfileConversion::Write(json, s_CurrentVersion, MakeVeldraProfile(outOfRange).get());
         },
         false, "null"},
        {"veldraPro side out of range",
         [&](Json::Value& json) {
             return VeldraProProfileConversion::Write(json, s_CurrentVersion,
                                                      MakeVeldraProProfile({}, outOfRange).get());
         },
         false, "null"},
        {"veldra palm width infinite",
         [&](Json::Value& json) {
             // The -1 keeps every finger and true keeps the index curve, so the infinite width is
             // the only thing to refuse.
             return VeldraProfileConversion::Write(json, s_CurrentVersion,
                                                   veldra(Side::Left, -1, true, infinity).get());
         },
         false, ""},
        {"veldraPro capture holding NaN",
         [&](Json::Value& json) {
             // Only the position is NaN; the rotation is the identity, with w first, and the scale
             // is one. The value lies deep inside the packed captures, so the refusal has to
             // travel out through the packing to the profile's result.
             const auto profile = proWithThumbMotion(Transform(glm::vec3(nan), glm::quat(1, 0, 0, 0), glm::vec3(1)));
             return VeldraProProfileConversion::Write(json, s_CurrentVersion, profile.get());
         },
         false, ""},
        {"veldraPro capture holding the largest float",
         [&](Json::Value& json) {
             const auto profile =
                 proWithThumbMotion(Transform(glm::vec3(-FLT_MAX), glm::quat(1, 0, 0, 0), glm::vec3(FLT_MAX)));
             // The read runs only if the write succeeded, and the row requires both. FLT_MAX is
             // itself a legal value, so the range check must include it, also after the number has
             // gone through decimal text in the packed captures and has been narrowed again.
             return VeldraProProfileConversion::Write(json, s_CurrentVersion, profile.get()) &&
                    s_ReadVeldraPro(json, s_CurrentVersion);
         },
         true, ""},
        {"pose capture absent",
         [](Json::Value& json) { return HandPoseCalibrationDataConversion::Write(json, s_CurrentVersion, nullptr); },
         true, "null"},
        {"finger motion absent",
         [](Json::Value& json) {
             return FingerMotionCalibrationDataConversion::Write(json, s_CurrentVersion, nullptr);
         },
         true, "null"},
        {"thumb motion absent",
         [](Json::Value& json) { return ThumbMotionCalibrationDataConversion::Write(json, s_CurrentVersion, nullptr); },
         true, "null"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A fresh document for each row, so an expected "null" means that the writer stored
        // nothing at all.
        Json::Value document;
        EXPECT_EQ(row.write(document), row.result);
        if (!row.expected.empty())
        {
            EXPECT_EQ(document, Parse(row.expected)) << Styled(document);
        }
    }

    // A finger that cannot be written ends the writing: neither it nor later
    // fingers nor the thumb are stored.
    const std::vector<std::pair<std::string, std::unique_ptr<Veldra::Profile>>> partial = [&] {
        // Filled step by step inside a lambda because unique_ptr elements can be moved but not
        // copied, which rules out an initializer list.
        std::vector<std::pair<std::string, std::unique_ptr<Veldra::Profile>>> profiles;
        profiles.emplace_back("middle missing", veldra(Side::Left, 1, true));
        profiles.emplace_back("index without curve", veldra(Side::Left, -1, false));
        return profiles;
    }();
    // Entry i belongs to partial[i]. The wrist rotation, palm width and side are already stored
    // when the fingers begin, so they appear in both lists. With the middle finger missing, the
    // index finger has been written as well; with a broken index finger, no finger has. The names
    // are alphabetical, as getMemberNames returns them, and do not show the order of writing.
    const std::vector<std::vector<std::string>> members = {
        {"index", "palmWidth", "side", "wristRotationOffset"},
        {"palmWidth", "side", "wristRotationOffset"},
    };
    for (std::size_t i = 0; i < partial.size(); ++i)
    {
        SCOPED_TRACE(partial[i].first);
        Json::Value document;
        EXPECT_FALSE(VeldraProfileConversion::Write(document, s_CurrentVersion, partial[i].second.get()));
        EXPECT_EQ(document.getMemberNames(), members[i]);
    }
}
} // namespace
} // namespace GloveProfileConversionTests
