/*
 * Converts three calibration records to and from JSON by way of constant tables. Each record has a
 * row table that pairs a JSON key with a getter of the finished record and a field of a mutable
 * draft. Writing goes from Write through WriteCapture, which hands the rows and the record to
 * WriteMembers. Reading goes from Read through ReadByVersion to the reader of the matching layout,
 * which gives ReadRecord the same rows and a Make function that turns the draft into a new record.
 * Nothing here changes after initialisation, so no call depends on an earlier one.
 */
#include "HubraLite/FileDefinitions/CalibrationCaptureConversions.h"

#include <array>
#include <cstddef>
#include <vector>

#include "HubraLite/Definitions/Calibration/Veldra/CalibrationData.h"
#include "HubraLite/FileDefinitions/BasicConversions.h"
#include "HubraLite/FileDefinitions/ProfileMemberTable.h"

namespace HubraLite
{
namespace FileDefinitions
{
namespace
{
using Definitions::Transform;
using Definitions::Version;
using Definitions::Calibration::Veldra::FingerMotionCalibrationData;
using Definitions::Calibration::Veldra::HandPoseCalibrationData;
using Definitions::Calibration::Veldra::ThumbMotionCalibrationData;
using namespace ProfileMembers;

constexpr std::size_t s_FingerCount = HandPoseCalibrationData::s_FingerCount;
// The one layout known here. The rows and the readers share this constant, so it must stay in step
// with the {3, 1, 0} entries of the reader tables.
constexpr LayoutVersion s_Layout3_1_0{3, 1, 0};
using TransformObject = Basic<TransformConversion>;

// Reader tables, newest layout first.
constexpr VersionedReader<HandPoseCalibrationData**> s_HandPoseReaders[] = {
    {{3, 1, 0}, &HandPoseCalibrationDataConversion::ReadData_3_1_0},
};
// ReadByVersion takes the first row that is not newer than the file, so the order decides the
// result. A {3, 2, 0} row placed below {3, 1, 0} would not be reached even by a 3.2.0 file.
constexpr VersionedReader<FingerMotionCalibrationData**> s_FingerMotionReaders[] = {
    {{3, 1, 0}, &FingerMotionCalibrationDataConversion::ReadData_3_1_0},
};
constexpr VersionedReader<ThumbMotionCalibrationData**> s_ThumbMotionReaders[] = {
    {{3, 1, 0}, &ThumbMotionCalibrationDataConversion::ReadData_3_1_0},
};

// HandPoseCalibrationData

struct HandPoseDraft
{
    // glm takes w first, so this is the identity rotation.
    glm::quat imuRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Transform thumbSensorTransform = Transform::Default();
    // One Default() per finger has to be spelled out: elements left out of the braces would be
    // value-initialised instead of set to Default(). Change the list together with s_FingerCount.
    std::array<Transform, s_FingerCount> fingerSensorTransforms = {Transform::Default(), Transform::Default(),
                                                                   Transform::Default(), Transform::Default()};
};

// Builds the record in one step from a filled draft. The record comes from new and is not kept
// here, so ownership leaves with the returned pointer.
HandPoseCalibrationData* MakeHandPose(HandPoseDraft& draft)
{
    return new HandPoseCalibrationData(draft.imuRotation, draft.thumbSensorTransform, draft.fingerSensorTransforms);
}

using HandPoseMembers = MemberTable<HandPoseCalibrationData, HandPoseDraft>;
using HandPoseKeys = HandPoseCalibrationDataConversion::Keys::V3_1_0;
// Key, getter and draft field stand in one row because the table serves both directions:
// WriteCapture and ReadData_3_1_0 use the same rows. Entries marks the member with a fixed number
// of elements, here a std::array.
constexpr HandPoseMembers::Row s_HandPoseMembers[] = {
    HandPoseMembers::Bind<Basic<QuaternionConversion>, &HandPoseCalibrationData::GetImuRotation,
                          &HandPoseDraft::imuRotation>(HandPoseKeys::s_ImuRotation, s_Layout3_1_0),
    HandPoseMembers::Bind<TransformObject, &HandPoseCalibrationData::GetThumbSensorTransform,
                          &HandPoseDraft::thumbSensorTransform>(HandPoseKeys::s_ThumbSensorTransform, s_Layout3_1_0),
    HandPoseMembers::Bind<Entries<TransformObject>, &HandPoseCalibrationData::GetFingerSensorTransforms,
                          &HandPoseDraft::fingerSensorTransforms>(HandPoseKeys::s_FingerSensorTransforms,
                                                                  s_Layout3_1_0),
};

// FingerMotionCalibrationData

struct FingerMotionDraft
{
    // The number of fingers is fixed but each path has its own length. The vectors start empty,
    // which is the value a finger without an element in the file keeps.
    std::array<std::vector<Transform>, s_FingerCount> fingerSensorTransforms;
};

FingerMotionCalibrationData* MakeFingerMotion(FingerMotionDraft& draft)
{
    return new FingerMotionCalibrationData(draft.fingerSensorTransforms);
}

using FingerMotionMembers = MemberTable<FingerMotionCalibrationData, FingerMotionDraft>;
// Two wrappers for two levels: Entries for the fixed array of fingers, List for the path of
// variable length inside each.
constexpr FingerMotionMembers::Row s_FingerMotionMembers[] = {
    FingerMotionMembers::Bind<Entries<List<TransformObject>>, &FingerMotionCalibrationData::GetFingerSensorTransforms,
                              &FingerMotionDraft::fingerSensorTransforms>(
        FingerMotionCalibrationDataConversion::Keys::V3_1_0::s_FingerSensorTransforms, s_Layout3_1_0),
};

// ThumbMotionCalibrationData

struct ThumbMotionDraft
{
    // A single path of any length, so the row below needs List without Entries.
    std::vector<Transform> thumbSensorTransforms;
};

ThumbMotionCalibrationData* MakeThumbMotion(ThumbMotionDraft& draft)
{
    return new ThumbMotionCalibrationData(draft.thumbSensorTransforms);
}

using ThumbMotionMembers = MemberTable<ThumbMotionCalibrationData, ThumbMotionDraft>;
constexpr ThumbMotionMembers::Row s_ThumbMotionMembers[] = {
    ThumbMotionMembers::Bind<List<TransformObject>, &ThumbMotionCalibrationData::GetThumbSensorTransforms,
                             &ThumbMotionDraft::thumbSensorTransforms>(
        ThumbMotionCalibrationDataConversion::Keys::V3_1_0::s_ThumbSensorTransforms, s_Layout3_1_0),
};

// A capture writer: nothing for a null record.
template <typename Row, std::size_t N, typename Record>
bool WriteCapture(const Row (&rows)[N], Json::Value& json, const Version& version, const Record* record)
{
    // Tested before the JSON value, so a null record succeeds whatever type json has.
    if (record == nullptr)
    {
        return true;
    }
    // The type check must come first, since jsoncpp raises when a member is set on a value such as
    // an array or a number. A null value passes because jsoncpp turns it into an object when its
    // first member is added.
    return JSONMembers::CanHoldMembers(json) && WriteMembers(rows, json, version, *record);
}
} // namespace

// HandPoseCalibrationDataConversion

bool HandPoseCalibrationDataConversion::Write(Json::Value& json,
                                              const Version& version,
                                              const HandPoseCalibrationData* record)
{
    return WriteCapture(s_HandPoseMembers, json, version, record);
}

bool HandPoseCalibrationDataConversion::Read(const Json::Value& json,
                                             const Version& fileVersion,
                                             HandPoseCalibrationData** record)
{
    // A 3.2.0 file is read with the 3.1.0 layout. For a 3.0.9 file the minor numbers decide (1 is
    // not below 0), no row matches, and the result is false with *record untouched.
    return ReadByVersion(s_HandPoseReaders, json, fileVersion, record);
}

bool HandPoseCalibrationDataConversion::ReadData_3_1_0(const Json::Value& json,
                                                       const Version& fileVersion,
                                                       HandPoseCalibrationData** record)
{
    // Passes the layout apart from the file version, because the two differ when a later file is
    // read with this layout.
    return ReadRecord(s_HandPoseMembers, json, s_Layout3_1_0, fileVersion, &MakeHandPose, record);
}

// FingerMotionCalibrationDataConversion

bool FingerMotionCalibrationDataConversion::Write(Json::Value& json,
                                                  const Version& version,
                                                  const FingerMotionCalibrationData* record)
{
    return WriteCapture(s_FingerMotionMembers, json, version, record);
}

bool FingerMotionCalibrationDataConversion::Read(const Json::Value& json,
                                                 const Version& fileVersion,
                                                 FingerMotionCalibrationData** record)
{
    return ReadByVersion(s_FingerMotionReaders, json, fileVersion, record);
}

bool FingerMotionCalibrationDataConversion::ReadData_3_1_0(const Json::Value& json,
                                                           const Version& fileVersion,
                                                           FingerMotionCalibrationData** record)
{
    return ReadRecord(s_FingerMotionMembers, json, s_Layout3_1_0, fileVersion, &MakeFingerMotion, record);
}

// ThumbMotionCalibrationDataConversion

bool ThumbMotionCalibrationDataConversion::Write(Json::Value& json,
                                                 const Version& version,
                                                 const ThumbMotionCalibrationData* record)
{
    return WriteCapture(s_ThumbMotionMembers, json, version, record);
}

bool ThumbMotionCalibrationDataConversion::Read(const Json::Value& json,
                                                const Version& fileVersion,
                                                ThumbMotionCalibrationData** record)
{
    return ReadByVersion(s_ThumbMotionReaders, json, fileVersion, record);
}

bool ThumbMotionCalibrationDataConversion::ReadData_3_1_0(const Json::Value& json,
                                                          const Version& fileVersion,
                                                          ThumbMotionCalibrationData** record)
{
    return ReadRecord(s_ThumbMotionMembers, json, s_Layout3_1_0, fileVersion, &MakeThumbMotion, record);
}
} // namespace FileDefinitions
} // namespace HubraLite
