/*
 * Converts Veldra profiles, with their fingers, thumb and fingertip curves, between objects and
 * JSON. Each record kind has a member table whose rows tie a JSON key to a getter for writing and
 * a draft field for reading, so both directions share one list. A read goes from Read through the
 * version table to ReadData_3_0_0, which fills a draft and has a Make function build the object
 * from it. Rows for nested records name that part's conversion class, so a profile reaches its
 * fingers and thumb, and a finger its curve. The float range check is made at the profile level,
 * over the whole document.
 */
#include "HubraLite/FileDefinitions/VeldraProfileConversion.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/FileDefinitions/BasicConversions.h"
#include "HubraLite/FileDefinitions/ProfileMemberTable.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace FileDefinitions
{
namespace
{
using Definitions::Side;
using Definitions::Version;
using Definitions::Calibration::Veldra::FingerCurve;
using Definitions::Calibration::Veldra::FingerProfile;
using Definitions::Calibration::Veldra::Profile;
using Definitions::Calibration::Veldra::ThumbProfile;
using namespace ProfileMembers;

// Sizes the draft's finger array. The finger rows of s_ProfileMembers are written out for indices
// 0 to 3, so a change of this count needs matching rows and keys.
constexpr std::size_t s_FingerCount = Profile::s_FingerCount;

// Reader tables, newest layout first.
constexpr VersionedReader<Profile**> s_ProfileReaders[] = {
    {{3, 0, 0}, &VeldraProfileConversion::ReadData_3_0_0},
};
constexpr VersionedReader<FingerProfile**> s_FingerProfileReaders[] = {
    {{3, 0, 0}, &VeldraFingerProfileConversion::ReadData_3_0_0},
};
constexpr VersionedReader<ThumbProfile**> s_ThumbProfileReaders[] = {
    {{3, 0, 0}, &VeldraThumbProfileConversion::ReadData_3_0_0},
};
constexpr VersionedReader<FingerCurve**> s_FingerCurveReaders[] = {
    {{3, 0, 0}, &VeldraFingerCurveConversion::ReadData_3_0_0},
};

// Profile

struct ProfileDraft
{
    // Starts as Invalid, so a draft whose side has not been read yet cannot pass for a left or
    // right hand.
    Side side = Side::Invalid;
    // The quaternion constructor takes w first, so these four numbers are the identity rotation.
    glm::quat wristRotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
    float palmWidth = 0.0f;
    // The draft owns the parts read so far. If a later member fails, they are freed with the draft
    // instead of leaking.
    std::array<std::unique_ptr<FingerProfile>, s_FingerCount> fingers;
    std::unique_ptr<ThumbProfile> thumb;
};

// Lends the thumb to its table row without giving up ownership. A profile that has no thumb fails
// to be written.
const ThumbProfile* ThumbOf(const Profile& profile)
{
    return profile.GetThumbPtr();
}

// A new profile created now from the draft (whose parts it takes over).
Profile* MakeProfile(ProfileDraft& draft)
{
    // The document stores no creation time, so a profile that is written and read back carries the
    // time of the read. Releasing the parts empties the draft, which therefore serves for one
    // profile.
    return new Profile(KalvoSDK::PlatformSpecific::Clock::SystemNow(), draft.side, draft.wristRotationOffset, draft.palmWidth,
                       ReleaseAll(draft.fingers), draft.thumb.release());
}

using ProfileMembers = MemberTable<Profile, ProfileDraft>;
using ProfileKeys = VeldraProfileConversion::Keys::V3_0_0;
using FingerPart = Part<VeldraFingerProfileConversion>;
// Rows are written in this order and writing stops at the first failure. With side first, a side
// out of range leaves nothing written. If the ring finger has no curve, index and middle are
// stored but pinky and thumb are not. The getter, draft slot and key of a finger row must use the
// same index: 2 is "ring" in all three.
constexpr ProfileMembers::Row s_ProfileMembers[] = {
    ProfileMembers::Bind<Basic<SideConversion>, &Profile::GetSide, &ProfileDraft::side>(ProfileKeys::s_Side),
    ProfileMembers::Bind<QuaternionObject, &Profile::GetWristRotationOffset, &ProfileDraft::wristRotationOffset>(
        ProfileKeys::s_WristRotationOffset),
    ProfileMembers::Bind<Number, &Profile::GetPalmWidth, &ProfileDraft::palmWidth>(ProfileKeys::s_PalmWidth),
    ProfileMembers::Bind<FingerPart, &FingerOf<0, Profile>, &DraftFingerOf<0, ProfileDraft>>(ProfileKeys::s_Fingers[0]),
    ProfileMembers::Bind<FingerPart, &FingerOf<1, Profile>, &DraftFingerOf<1, ProfileDraft>>(ProfileKeys::s_Fingers[1]),
    ProfileMembers::Bind<FingerPart, &FingerOf<2, Profile>, &DraftFingerOf<2, ProfileDraft>>(ProfileKeys::s_Fingers[2]),
    ProfileMembers::Bind<FingerPart, &FingerOf<3, Profile>, &DraftFingerOf<3, ProfileDraft>>(ProfileKeys::s_Fingers[3]),
    ProfileMembers::Bind<Part<VeldraThumbProfileConversion>, &ThumbOf, &ProfileDraft::thumb>(ProfileKeys::s_Thumb),
};

// FingerProfile

struct FingerDraft
{
    glm::quat sensorRotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec2 range{0.0f};
    glm::vec3 mcpPosition{0.0f};
    glm::vec3 coilToTipOffset{0.0f};
    std::vector<float> proportions;
    float cmcProportion = 0.0f;
    std::unique_ptr<FingerCurve> curve;
};

// Lends the curve to its row; the finger keeps it. A finger without a curve makes the write return
// false.
const FingerCurve* CurveOf(const FingerProfile& finger)
{
    return finger.GetFingerCurvePtr();
}

// The argument order differs from the draft and the table: the curve comes second and
// coilToTipOffset last. mcpPosition and coilToTipOffset are both glm::vec3, so exchanging them
// would still compile and silently swap the values.
FingerProfile* MakeFinger(FingerDraft& draft)
{
    // release() passes the curve on and leaves the draft without it, while the proportions stay in
    // the draft because they are not moved.
    return new FingerProfile(draft.sensorRotationOffset, draft.curve.release(), draft.range, draft.mcpPosition,
                             draft.proportions, draft.cmcProportion, draft.coilToTipOffset);
}

using FingerMembers = MemberTable<FingerProfile, FingerDraft>;
using FingerKeys = VeldraFingerProfileConversion::Keys::V3_0_0;
// The curve row stands last, so the plain members are already stored when a missing curve makes
// the write fail.
constexpr FingerMembers::Row s_FingerMembers[] = {
    FingerMembers::Bind<QuaternionObject, &FingerProfile::GetSensorRotationOffset, &FingerDraft::sensorRotationOffset>(
        FingerKeys::s_SensorRotationOffset),
    FingerMembers::Bind<Basic<Vector2Conversion>, &FingerProfile::GetRange, &FingerDraft::range>(FingerKeys::s_Range),
    FingerMembers::Bind<Vector3Object, &FingerProfile::GetMcpPosition, &FingerDraft::mcpPosition>(
        FingerKeys::s_McpPosition),
    FingerMembers::Bind<Vector3Object, &FingerProfile::GetCoilToTipOffset, &FingerDraft::coilToTipOffset>(
        FingerKeys::s_CoilToTipOffset),
    FingerMembers::Bind<Numbers, &FingerProfile::GetProportions, &FingerDraft::proportions>(FingerKeys::s_Proportions),
    FingerMembers::Bind<Number, &FingerProfile::GetCmcProportion, &FingerDraft::cmcProportion>(
        FingerKeys::s_CmcProportion),
    FingerMembers::Bind<Part<VeldraFingerCurveConversion>, &CurveOf, &FingerDraft::curve>(FingerKeys::s_FingerCurve),
};

// ThumbProfile

struct ThumbDraft
{
    glm::vec3 cmcPosition{0.0f};
    // Stored under the key "defaultPose", so the field and its key differ in name. Changing the
    // key to match would stop existing documents from being read correctly.
    glm::vec3 defaultPosition{0.0f};
    glm::vec3 coilToTipOffset{0.0f};
    std::vector<float> proportions;
};

// Three of the four arguments are glm::vec3, so the compiler cannot catch a mix-up between them;
// keep to the constructor's order, with the proportions third.
ThumbProfile* MakeThumb(ThumbDraft& draft)
{
    return new ThumbProfile(draft.cmcPosition, draft.defaultPosition, draft.proportions, draft.coilToTipOffset);
}

using ThumbMembers = MemberTable<ThumbProfile, ThumbDraft>;
using ThumbKeys = VeldraThumbProfileConversion::Keys::V3_0_0;
constexpr ThumbMembers::Row s_ThumbMembers[] = {
    ThumbMembers::Bind<Vector3Object, &ThumbProfile::GetCmcPosition, &ThumbDraft::cmcPosition>(ThumbKeys::s_CmcPosition),
    ThumbMembers::Bind<Vector3Object, &ThumbProfile::GetDefaultPosition, &ThumbDraft::defaultPosition>(
        ThumbKeys::s_DefaultPose),
    ThumbMembers::Bind<Vector3Object, &ThumbProfile::GetCoilToTipOffset, &ThumbDraft::coilToTipOffset>(
        ThumbKeys::s_CoilToTipOffset),
    ThumbMembers::Bind<Numbers, &ThumbProfile::GetProportions, &ThumbDraft::proportions>(ThumbKeys::s_Proportions),
};

// FingerCurve

struct CurveDraft
{
    glm::vec3 center{0.0f};
    std::vector<glm::vec3> points;
    std::vector<glm::vec3> normals;
};

FingerCurve* MakeCurve(CurveDraft& draft)
{
    // Both lists are moved rather than copied, which spares a copy of the whole path but means the
    // draft must not be used for a second curve.
    return new FingerCurve(draft.center, std::move(draft.points), std::move(draft.normals));
}

// The point and normal lists are left out when empty; a missing (null) list
// reads as empty, any other value that is no array is refused.
using Vector3List = Optional<List<Vector3Object>>;
using CurveMembers = MemberTable<FingerCurve, CurveDraft>;
using CurveKeys = VeldraFingerCurveConversion::Keys::V3_0_0;
// A curve with three points and no normals is stored as "center" and "points" alone, and reads
// back with an empty normal list.
constexpr CurveMembers::Row s_CurveMembers[] = {
    CurveMembers::Bind<Vector3Object, &FingerCurve::GetCenter, &CurveDraft::center>(CurveKeys::s_Center),
    CurveMembers::Bind<Vector3List, &FingerCurve::GetPoints, &CurveDraft::points>(CurveKeys::s_Points),
    CurveMembers::Bind<Vector3List, &FingerCurve::GetNormals, &CurveDraft::normals>(CurveKeys::s_Normals),
};

} // namespace

// VeldraProfileConversion

bool VeldraProfileConversion::Write(Json::Value& json, const Version& version, const Profile* record)
{
    // The number check needs the finished JSON, nested parts included, so it runs after the rows.
    // A false result can therefore come with json already filled, and callers must go by the
    // return value.
    return WriteRecord(s_ProfileMembers, json, version, record) && NumbersFitFloat(json);
}

bool VeldraProfileConversion::Read(const Json::Value& json, const Version& fileVersion, Profile** record)
{
    return ReadByVersion(s_ProfileReaders, json, fileVersion, record);
}

bool VeldraProfileConversion::ReadData_3_0_0(const Json::Value& json, const Version& fileVersion, Profile** record)
{
    // The pointer is cleared right below, so a null record has to be turned away first.
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;
    // The check runs before any object is built and covers fingers, thumb and curves too. When it
    // fails, ReadRecord is skipped, and the null set above is what the caller finds instead of an
    // old pointer.
    return NumbersFitFloat(json) &&
           ReadRecord(s_ProfileMembers, json, s_FirstProfileLayout, fileVersion, &MakeProfile, record);
}

// VeldraFingerProfileConversion

bool VeldraFingerProfileConversion::Write(Json::Value& json, const Version& version, const FingerProfile* record)
{
    // Makes no float range check of its own; that happens once, in the profile's Write. A finger
    // written alone goes without it.
    return WriteRecord(s_FingerMembers, json, version, record);
}

bool VeldraFingerProfileConversion::Read(const Json::Value& json, const Version& fileVersion, FingerProfile** record)
{
    return ReadByVersion(s_FingerProfileReaders, json, fileVersion, record);
}

bool VeldraFingerProfileConversion::ReadData_3_0_0(const Json::Value& json,
                                                   const Version& fileVersion,
                                                   FingerProfile** record)
{
    // Within a profile read, the finished finger is held by the ProfileDraft until MakeProfile
    // passes it on.
    return ReadRecord(s_FingerMembers, json, s_FirstProfileLayout, fileVersion, &MakeFinger, record);
}

// VeldraThumbProfileConversion

bool VeldraThumbProfileConversion::Write(Json::Value& json, const Version& version, const ThumbProfile* record)
{
    return WriteRecord(s_ThumbMembers, json, version, record);
}

bool VeldraThumbProfileConversion::Read(const Json::Value& json, const Version& fileVersion, ThumbProfile** record)
{
    return ReadByVersion(s_ThumbProfileReaders, json, fileVersion, record);
}

bool VeldraThumbProfileConversion::ReadData_3_0_0(const Json::Value& json,
                                                  const Version& fileVersion,
                                                  ThumbProfile** record)
{
    // A thumb has no nested records, so its draft holds plain values and MakeThumb has no
    // ownership to pass on.
    return ReadRecord(s_ThumbMembers, json, s_FirstProfileLayout, fileVersion, &MakeThumb, record);
}

// VeldraFingerCurveConversion

bool VeldraFingerCurveConversion::Write(Json::Value& json, const Version& version, const FingerCurve* record)
{
    // Empty point or normal lists do not make this fail; their keys are just left out.
    return WriteRecord(s_CurveMembers, json, version, record);
}

bool VeldraFingerCurveConversion::Read(const Json::Value& json, const Version& fileVersion, FingerCurve** record)
{
    return ReadByVersion(s_FingerCurveReaders, json, fileVersion, record);
}

bool VeldraFingerCurveConversion::ReadData_3_0_0(const Json::Value& json,
                                                 const Version& fileVersion,
                                                 FingerCurve** record)
{
    // This is the innermost step of a profile read: a curve member of the wrong JSON kind fails
    // here, and with it the finger and the profile around it.
    return ReadRecord(s_CurveMembers, json, s_FirstProfileLayout, fileVersion, &MakeCurve, record);
}
} // namespace FileDefinitions
} // namespace HubraLite
