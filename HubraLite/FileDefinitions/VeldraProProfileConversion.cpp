/*
 * Converts VeldraPro profile records to and from JSON through member tables: each row ties a JSON
 * key to a getter for writing and a draft field for reading. A read picks a ReadData function by
 * the file's version, fills a draft through the rows of that layout, and a Make function turns the
 * draft into the record. Nested records are reached through rows that name their conversion class,
 * so reading a profile descends into fingers, thumb, measurements and captures. The captures take
 * one step more: their table describes a separate document, which is packed into a single text and
 * unpacked again on reading.
 */
#include "HubraLite/FileDefinitions/VeldraProProfileConversion.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HubraLite/Definitions/Calibration/Veldra/CalibrationData.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/CalibrationData.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Measurements.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/FileDefinitions/BasicConversions.h"
#include "HubraLite/FileDefinitions/CalibrationCaptureConversions.h"
#include "HubraLite/FileDefinitions/ProfileMemberTable.h"
#include "HubraLite/FileDefinitions/FileContainer.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace FileDefinitions
{
namespace
{
using Definitions::Side;
using Definitions::Version;
using Definitions::Calibration::Veldra::FingerMotionCalibrationData;
using Definitions::Calibration::Veldra::HandPoseCalibrationData;
using Definitions::Calibration::Veldra::ThumbMotionCalibrationData;
using Definitions::Calibration::VeldraPro::CalibrationData;
using Definitions::Calibration::VeldraPro::FingerMeasurements;
using Definitions::Calibration::VeldraPro::FingerProfile;
using Definitions::Calibration::VeldraPro::Measurements;
using Definitions::Calibration::VeldraPro::Profile;
using Definitions::Calibration::VeldraPro::ThumbMeasurements;
using Definitions::Calibration::VeldraPro::ThumbProfile;
using namespace ProfileMembers;

// Taken from Profile so that the draft arrays match what the record holds. The profile table binds
// fingers 0 to 3 row by row and the key list has four names, so another count would also need new
// rows and keys.
constexpr std::size_t s_FingerCount = Profile::s_FingerCount;
constexpr LayoutVersion s_Layout3_1_0{3, 1, 0};

// Reader tables, newest layout first.
constexpr VersionedReader<Profile**> s_ProfileReaders[] = {
    {{3, 1, 0}, &VeldraProProfileConversion::ReadData_3_1_0},
    {{3, 0, 0}, &VeldraProProfileConversion::ReadData_3_0_0},
};
// One entry is enough because the finger object is the same in both profile layouts, so the
// fingers of a 3.1.0 file go through the 3.0.0 reader as well. The thumb table below works the
// same way.
constexpr VersionedReader<FingerProfile**> s_FingerProfileReaders[] = {
    {{3, 0, 0}, &VeldraProFingerProfileConversion::ReadData_3_0_0},
};
constexpr VersionedReader<ThumbProfile**> s_ThumbProfileReaders[] = {
    {{3, 0, 0}, &VeldraProThumbProfileConversion::ReadData_3_0_0},
};
// Measurements and their finger and thumb entries first exist in 3.1.0, as do the captures, so
// their tables have no older reader. The profile reaches them through rows marked with that same
// layout.
constexpr VersionedReader<Measurements**> s_MeasurementsReaders[] = {
    {{3, 1, 0}, &VeldraProMeasurementsConversion::ReadData_3_1_0},
};
constexpr VersionedReader<FingerMeasurements**> s_FingerMeasurementsReaders[] = {
    {{3, 1, 0}, &VeldraProFingerMeasurementsConversion::ReadData_3_1_0},
};
constexpr VersionedReader<ThumbMeasurements**> s_ThumbMeasurementsReaders[] = {
    {{3, 1, 0}, &VeldraProThumbMeasurementsConversion::ReadData_3_1_0},
};
constexpr VersionedReader<CalibrationData**> s_CalibrationDataReaders[] = {
    {{3, 1, 0}, &VeldraProCalibrationDataConversion::ReadData_3_1_0},
};

// Profile: the geometry of layout 3.0.0; 3.1.0 adds the measurements (read
// only when the member is there) and the packed captures (an absent or null
// member reads as none).

struct ProfileDraft
{
    Side side = Side::Invalid;
    glm::vec3 wristPosition{0.0f};
    // The first argument of glm::quat is w, so this is the identity rotation. An all-zero
    // quaternion would be no rotation at all and could not be normalised.
    glm::quat wristRotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
    // The draft owns the parts while a read is under way. If a later member fails, the parts
    // already read are freed with the draft; ownership leaves it only in MakeProfile.
    std::array<std::unique_ptr<FingerProfile>, s_FingerCount> fingers;
    std::unique_ptr<ThumbProfile> thumb;
    std::unique_ptr<Measurements> measurements;
    // Null is a valid end state here: it stands for a 3.0.0 profile, or for a 3.1.0 profile that
    // stores no captures.
    std::unique_ptr<CalibrationData> calibrationData;
};

// A new profile created now from the draft (whose parts it takes over).
Profile* MakeProfile(ProfileDraft& draft)
{
    // The time comes from the clock because no row of the table stores one, so writing a profile
    // and reading it back gives a new creation time. The release calls hand the raw pointers to
    // the new profile and leave the draft empty, so a draft can serve for one record only.
    return new Profile(KalvoSDK::PlatformSpecific::Clock::SystemNow(), draft.side, draft.wristPosition, draft.wristRotationOffset,
                       ReleaseAll(draft.fingers), draft.thumb.release(), draft.measurements.release(),
                       draft.calibrationData.release());
}

using ProfileMembers = MemberTable<Profile, ProfileDraft>;
using ProfileKeys = VeldraProProfileConversion::Keys::V3_0_0;
using ProfileKeys3_1 = VeldraProProfileConversion::Keys::V3_1_0;
using FingerPart = Part<VeldraProFingerProfileConversion>;
// Both directions use the same rows, so a key, its getter and its draft field must be changed
// together. The fingers are separate members under their own names, unlike the finger
// measurements, which form one array. The last two rows carry the 3.1.0 mark and do not apply to a
// 3.0.0 read.
constexpr ProfileMembers::Row s_ProfileMembers[] = {
    ProfileMembers::Bind<Basic<SideConversion>, &Profile::GetSide, &ProfileDraft::side>(ProfileKeys::s_Side),
    ProfileMembers::Bind<Vector3Object, &Profile::GetWristPosition, &ProfileDraft::wristPosition>(
        ProfileKeys::s_WristPosition),
    ProfileMembers::Bind<QuaternionObject, &Profile::GetWristRotationOffset, &ProfileDraft::wristRotationOffset>(
        ProfileKeys::s_WristRotationOffset),
    ProfileMembers::Bind<FingerPart, &FingerOf<0, Profile>, &DraftFingerOf<0, ProfileDraft>>(ProfileKeys::s_Fingers[0]),
    ProfileMembers::Bind<FingerPart, &FingerOf<1, Profile>, &DraftFingerOf<1, ProfileDraft>>(ProfileKeys::s_Fingers[1]),
    ProfileMembers::Bind<FingerPart, &FingerOf<2, Profile>, &DraftFingerOf<2, ProfileDraft>>(ProfileKeys::s_Fingers[2]),
    ProfileMembers::Bind<FingerPart, &FingerOf<3, Profile>, &DraftFingerOf<3, ProfileDraft>>(ProfileKeys::s_Fingers[3]),
    ProfileMembers::Bind<Part<VeldraProThumbProfileConversion>, &Profile::GetThumbPtr, &ProfileDraft::thumb>(
        ProfileKeys::s_Thumb),
    ProfileMembers::Bind<IfPresent<Part<VeldraProMeasurementsConversion>>, &Profile::GetMeasurementsPtr,
                         &ProfileDraft::measurements>(ProfileKeys3_1::s_Measurements, s_Layout3_1_0),
    ProfileMembers::Bind<OmitIfAbsent<Part<VeldraProCalibrationDataConversion>>, &Profile::GetCalibrationDataPtr,
                         &ProfileDraft::calibrationData>(ProfileKeys3_1::s_CalibrationProfile, s_Layout3_1_0),
};

// Shared body of both profile readers. The layout selects the rows, while fileVersion is handed on
// so that the nested parts can choose their own readers.
bool ReadProfile(const Json::Value& json, const Version& fileVersion, const LayoutVersion& layout, Profile** record)
{
    // Must come before the next statement, which writes through the pointer.
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;
    // The range check gets the whole profile value, not just the members of the chosen layout, and
    // runs before anything is built. For example, 1e39 is a valid JSON double but lies above the
    // largest float, about 3.4e38, so it fails here and *record stays null. Numbers inside the
    // packed captures are still hidden in a text at this point and are checked after unpacking.
    return NumbersFitFloat(json) && ReadRecord(s_ProfileMembers, json, layout, fileVersion, &MakeProfile, record);
}

// FingerProfile

struct FingerDraft
{
    glm::vec3 mcpPosition{0.0f};
    glm::vec3 cmcPosition{0.0f};
    float fingerLength = 0.0f;
    std::vector<float> proportions;
    glm::quat sensorRotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
    float sensorYOffset = 0.0f;
    float sensorZOffset = 0.0f;
};

// The proportions are moved, not copied, so the draft's vector must not be used again after this
// call.
FingerProfile* MakeFinger(FingerDraft& draft)
{
    return new FingerProfile(draft.mcpPosition, draft.cmcPosition, draft.fingerLength, std::move(draft.proportions),
                             draft.sensorRotationOffset, draft.sensorYOffset, draft.sensorZOffset);
}

using FingerMembers = MemberTable<FingerProfile, FingerDraft>;
using FingerKeys = VeldraProFingerProfileConversion::Keys::V3_0_0;
// No row names a layout, because the whole finger object dates from the first one. A member added
// later needs its layout as the second argument, as in the measurements tables, so that older
// layouts do not look for it.
constexpr FingerMembers::Row s_FingerMembers[] = {
    FingerMembers::Bind<Vector3Object, &FingerProfile::GetMcpPosition, &FingerDraft::mcpPosition>(
        FingerKeys::s_McpPosition),
    FingerMembers::Bind<Vector3Object, &FingerProfile::GetCmcPosition, &FingerDraft::cmcPosition>(
        FingerKeys::s_CmcPosition),
    FingerMembers::Bind<Number, &FingerProfile::GetFingerLength, &FingerDraft::fingerLength>(FingerKeys::s_FingerLength),
    FingerMembers::Bind<Numbers, &FingerProfile::GetProportions, &FingerDraft::proportions>(FingerKeys::s_Proportions),
    FingerMembers::Bind<QuaternionObject, &FingerProfile::GetSensorRotationOffset, &FingerDraft::sensorRotationOffset>(
        FingerKeys::s_SensorRotationOffset),
    FingerMembers::Bind<Number, &FingerProfile::GetSensorYOffset, &FingerDraft::sensorYOffset>(
        FingerKeys::s_SensorYOffset),
    FingerMembers::Bind<Number, &FingerProfile::GetSensorZOffset, &FingerDraft::sensorZOffset>(
        FingerKeys::s_SensorZOffset),
};

// ThumbProfile

struct ThumbDraft
{
    // The thumb has no MCP position; apart from that the draft has the same fields as FingerDraft.
    glm::vec3 cmcPosition{0.0f};
    float fingerLength = 0.0f;
    std::vector<float> proportions;
    glm::quat sensorRotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
    float sensorYOffset = 0.0f;
    float sensorZOffset = 0.0f;
};

// Takes the arguments in an order of its own, without the MCP position, so a change to MakeFinger
// cannot simply be copied here.
ThumbProfile* MakeThumb(ThumbDraft& draft)
{
    return new ThumbProfile(draft.cmcPosition, draft.fingerLength, std::move(draft.proportions),
                            draft.sensorRotationOffset, draft.sensorYOffset, draft.sensorZOffset);
}

using ThumbMembers = MemberTable<ThumbProfile, ThumbDraft>;
using ThumbKeys = VeldraProThumbProfileConversion::Keys::V3_0_0;
// The keys have the same spelling as those of the finger but come from the thumb's own key set, so
// a rename in one does not reach the other.
constexpr ThumbMembers::Row s_ThumbMembers[] = {
    ThumbMembers::Bind<Vector3Object, &ThumbProfile::GetCmcPosition, &ThumbDraft::cmcPosition>(ThumbKeys::s_CmcPosition),
    ThumbMembers::Bind<Number, &ThumbProfile::GetFingerLength, &ThumbDraft::fingerLength>(ThumbKeys::s_FingerLength),
    ThumbMembers::Bind<Numbers, &ThumbProfile::GetProportions, &ThumbDraft::proportions>(ThumbKeys::s_Proportions),
    ThumbMembers::Bind<QuaternionObject, &ThumbProfile::GetSensorRotationOffset, &ThumbDraft::sensorRotationOffset>(
        ThumbKeys::s_SensorRotationOffset),
    ThumbMembers::Bind<Number, &ThumbProfile::GetSensorYOffset, &ThumbDraft::sensorYOffset>(ThumbKeys::s_SensorYOffset),
    ThumbMembers::Bind<Number, &ThumbProfile::GetSensorZOffset, &ThumbDraft::sensorZOffset>(ThumbKeys::s_SensorZOffset),
};

// Measurements: the finger entries and the thumb entry are null when absent;
// a missing or null "fingerMeasurements", a shorter array or a null element
// leaves entries absent.

struct MeasurementsDraft
{
    bool recalculate = false;
    float handLength = 0.0f;
    float handWidth = 0.0f;
    float wristWidth = 0.0f;
    // Entry i belongs to element i of the stored array. With two elements in the file, entries 0
    // and 1 are filled while 2 and 3 stay null, and the read still succeeds.
    std::array<std::unique_ptr<FingerMeasurements>, s_FingerCount> fingers;
    std::unique_ptr<ThumbMeasurements> thumb;
};

// Parts still null in the draft reach the record as null, so code that uses a Measurements must
// test the finger and thumb pointers before following them.
Measurements* MakeMeasurements(MeasurementsDraft& draft)
{
    return new Measurements(draft.recalculate, draft.handLength, draft.handWidth, draft.wristWidth,
                            ReleaseAll(draft.fingers), draft.thumb.release());
}

using MeasurementsMembers = MemberTable<Measurements, MeasurementsDraft>;
using MeasurementsKeys = VeldraProMeasurementsConversion::Keys::V3_1_0;
using FingerMeasurementsEntries = OrNull<Entries<OrNull<Part<VeldraProFingerMeasurementsConversion>>>>;
// The finger entries use OrNull twice: the outer one allows the array itself to be null, the inner
// one allows it for a single element. Without the inner one, a hand with one unmeasured finger
// could not be stored.
constexpr MeasurementsMembers::Row s_MeasurementsMembers[] = {
    MeasurementsMembers::Bind<Flag, &Measurements::GetRecalculate, &MeasurementsDraft::recalculate>(
        MeasurementsKeys::s_Recalculate, s_Layout3_1_0),
    MeasurementsMembers::Bind<Number, &Measurements::GetHandLength, &MeasurementsDraft::handLength>(
        MeasurementsKeys::s_HandLength, s_Layout3_1_0),
    MeasurementsMembers::Bind<Number, &Measurements::GetHandWidth, &MeasurementsDraft::handWidth>(
        MeasurementsKeys::s_HandWidth, s_Layout3_1_0),
    MeasurementsMembers::Bind<Number, &Measurements::GetWristWidth, &MeasurementsDraft::wristWidth>(
        MeasurementsKeys::s_WristWidth, s_Layout3_1_0),
    MeasurementsMembers::Bind<FingerMeasurementsEntries, &Measurements::GetFingerMeasurementPtrs,
                              &MeasurementsDraft::fingers>(MeasurementsKeys::s_FingerMeasurements, s_Layout3_1_0),
    MeasurementsMembers::Bind<OrNull<Part<VeldraProThumbMeasurementsConversion>>,
                              &Measurements::GetThumbMeasurementsPtr, &MeasurementsDraft::thumb>(
        MeasurementsKeys::s_ThumbMeasurements, s_Layout3_1_0),
};

// FingerMeasurements: each member a number, a missing one reading 0.

struct FingerMeasurementsDraft
{
    float wristToMCPLength = 0.0f;
    float metacarpalLength = 0.0f;
    float proximalLength = 0.0f;
    float intermediateLength = 0.0f;
    float distalLength = 0.0f;
    float tipThickness = 0.0f;
    float tipToCasing = 0.0f;
};

// Seven floats are passed by position, so the compiler cannot notice two that are swapped. Keep
// this order in step with the constructor of FingerMeasurements.
FingerMeasurements* MakeFingerMeasurements(FingerMeasurementsDraft& draft)
{
    return new FingerMeasurements(draft.wristToMCPLength, draft.metacarpalLength, draft.proximalLength,
                                  draft.intermediateLength, draft.distalLength, draft.tipThickness, draft.tipToCasing);
}

using FingerMeasurementsMembers = MemberTable<FingerMeasurements, FingerMeasurementsDraft>;
using FingerMeasurementsKeys = VeldraProFingerMeasurementsConversion::Keys::V3_1_0;
// Getter and draft field of a row must mean the same value. All of them are float, so a mismatched
// pair compiles, and the two values would trade places on a write followed by a read.
constexpr FingerMeasurementsMembers::Row s_FingerMeasurementsMembers[] = {
    FingerMeasurementsMembers::Bind<Number, &FingerMeasurements::GetWristToMCPLength,
                                    &FingerMeasurementsDraft::wristToMCPLength>(
        FingerMeasurementsKeys::s_WristToMCPLength, s_Layout3_1_0),
    FingerMeasurementsMembers::Bind<Number, &FingerMeasurements::GetMetacarpalLength,
                                    &FingerMeasurementsDraft::metacarpalLength>(
        FingerMeasurementsKeys::s_MetacarpalLength, s_Layout3_1_0),
    FingerMeasurementsMembers::Bind<Number, &FingerMeasurements::GetProximalLength,
                                    &FingerMeasurementsDraft::proximalLength>(FingerMeasurementsKeys::s_ProximalLength,
                                                                              s_Layout3_1_0),
    FingerMeasurementsMembers::Bind<Number, &FingerMeasurements::GetIntermediateLength,
                                    &FingerMeasurementsDraft::intermediateLength>(
        FingerMeasurementsKeys::s_IntermediateLength, s_Layout3_1_0),
    FingerMeasurementsMembers::Bind<Number, &FingerMeasurements::GetDistalLength,
                                    &FingerMeasurementsDraft::distalLength>(FingerMeasurementsKeys::s_DistalLength,
                                                                            s_Layout3_1_0),
    FingerMeasurementsMembers::Bind<Number, &FingerMeasurements::GetTipThickness,
                                    &FingerMeasurementsDraft::tipThickness>(FingerMeasurementsKeys::s_TipThickness,
                                                                            s_Layout3_1_0),
    FingerMeasurementsMembers::Bind<Number, &FingerMeasurements::GetTipToCasing, &FingerMeasurementsDraft::tipToCasing>(
        FingerMeasurementsKeys::s_TipToCasing, s_Layout3_1_0),
};

// ThumbMeasurements: each member a number, a missing one reading 0.

struct ThumbMeasurementsDraft
{
    // Two lengths of the finger draft have no counterpart here: the thumb has neither a
    // wrist-to-MCP nor an intermediate length.
    float metacarpalLength = 0.0f;
    float proximalLength = 0.0f;
    float distalLength = 0.0f;
    float tipThickness = 0.0f;
    float tipToCasing = 0.0f;
};

// As with the finger, the floats are matched to the constructor by position alone.
ThumbMeasurements* MakeThumbMeasurements(ThumbMeasurementsDraft& draft)
{
    return new ThumbMeasurements(draft.metacarpalLength, draft.proximalLength, draft.distalLength, draft.tipThickness,
                                 draft.tipToCasing);
}

using ThumbMeasurementsMembers = MemberTable<ThumbMeasurements, ThumbMeasurementsDraft>;
using ThumbMeasurementsKeys = VeldraProThumbMeasurementsConversion::Keys::V3_1_0;
// The key texts are the same as those of the finger for the five shared values, but they are
// declared separately in the thumb's conversion class.
constexpr ThumbMeasurementsMembers::Row s_ThumbMeasurementsMembers[] = {
    ThumbMeasurementsMembers::Bind<Number, &ThumbMeasurements::GetMetacarpalLength,
                                   &ThumbMeasurementsDraft::metacarpalLength>(ThumbMeasurementsKeys::s_MetacarpalLength,
                                                                              s_Layout3_1_0),
    ThumbMeasurementsMembers::Bind<Number, &ThumbMeasurements::GetProximalLength,
                                   &ThumbMeasurementsDraft::proximalLength>(ThumbMeasurementsKeys::s_ProximalLength,
                                                                            s_Layout3_1_0),
    ThumbMeasurementsMembers::Bind<Number, &ThumbMeasurements::GetDistalLength, &ThumbMeasurementsDraft::distalLength>(
        ThumbMeasurementsKeys::s_DistalLength, s_Layout3_1_0),
    ThumbMeasurementsMembers::Bind<Number, &ThumbMeasurements::GetTipThickness, &ThumbMeasurementsDraft::tipThickness>(
        ThumbMeasurementsKeys::s_TipThickness, s_Layout3_1_0),
    ThumbMeasurementsMembers::Bind<Number, &ThumbMeasurements::GetTipToCasing, &ThumbMeasurementsDraft::tipToCasing>(
        ThumbMeasurementsKeys::s_TipToCasing, s_Layout3_1_0),
};

// CalibrationData: the captures of the packed document, each null when the
// record lacks it.

struct CapturesDraft
{
    // Palm and fist share one type, so only the field name keeps the two poses apart on the way to
    // the constructor.
    std::unique_ptr<HandPoseCalibrationData> palm;
    std::unique_ptr<HandPoseCalibrationData> fist;
    std::unique_ptr<FingerMotionCalibrationData> fingerMotion;
    std::unique_ptr<ThumbMotionCalibrationData> thumbMotion;
};

// Each capture may be null on its own; the record is created even when all four are.
CalibrationData* MakeCaptures(CapturesDraft& draft)
{
    return new CalibrationData(draft.palm.release(), draft.fist.release(), draft.fingerMotion.release(),
                               draft.thumbMotion.release());
}

// A capture of the packed document. It is written into a null value, so that
// an absent capture stays null; a null member leaves it absent.
template <typename Conversion>
struct Capture
{
    template <typename T>
    static bool Write(Json::Value& out, const Version& version, const T* capture)
    {
        // There is no null test here: for a missing capture the null pointer goes on to the
        // conversion, which has to accept it and leave the output alone. A false result would fail
        // the write of the whole document.
        return Conversion::Write(out, version, capture);
    }
    template <typename T>
    static bool Read(const Json::Value& in, const Version& fileVersion, std::unique_ptr<T>& capture)
    {
        // The null test short-circuits, so the capture keeps its null pointer and the row counts
        // as read. A value that is not null has to convert: one damaged capture fails the read
        // instead of being dropped quietly.
        return in.isNull() || Part<Conversion>::Read(in, fileVersion, capture);
    }
};

using CapturesMembers = MemberTable<CalibrationData, CapturesDraft>;
using CapturesKeys = VeldraProCalibrationDataConversion::Keys::V3_1_0;
// The palm and fist rows use the same conversion and differ only in key, getter and draft field.
// Mixing them up compiles and would exchange the two poses in the file.
constexpr CapturesMembers::Row s_CapturesMembers[] = {
    CapturesMembers::Bind<Capture<HandPoseCalibrationDataConversion>, &CalibrationData::GetPalmDataPtr,
                          &CapturesDraft::palm>(CapturesKeys::s_PalmPose, s_Layout3_1_0),
    CapturesMembers::Bind<Capture<HandPoseCalibrationDataConversion>, &CalibrationData::GetFistDataPtr,
                          &CapturesDraft::fist>(CapturesKeys::s_FistPose, s_Layout3_1_0),
    CapturesMembers::Bind<Capture<FingerMotionCalibrationDataConversion>, &CalibrationData::GetFingerMotionDataPtr,
                          &CapturesDraft::fingerMotion>(CapturesKeys::s_FingerMotion, s_Layout3_1_0),
    CapturesMembers::Bind<Capture<ThumbMotionCalibrationDataConversion>, &CalibrationData::GetThumbMotionDataPtr,
                          &CapturesDraft::thumbMotion>(CapturesKeys::s_ThumbMotion, s_Layout3_1_0),
};
} // namespace

// VeldraProProfileConversion

bool VeldraProProfileConversion::Write(Json::Value& json, const Version& version, const Profile* record)
{
    // The check needs the finished tree, so it runs last and covers fingers, thumb and
    // measurements in one go. The record's floats cannot exceed the float range, which leaves NaN
    // and infinity as the values that trip it. By then json already holds the members, so a caller
    // must discard it when the result is false.
    return WriteRecord(s_ProfileMembers, json, version, record) && NumbersFitFloat(json);
}

bool VeldraProProfileConversion::Read(const Json::Value& json, const Version& fileVersion, Profile** record)
{
    return ReadByVersion(s_ProfileReaders, json, fileVersion, record);
}

bool VeldraProProfileConversion::ReadData_3_1_0(const Json::Value& json, const Version& fileVersion, Profile** record)
{
    // The layout is fixed by the function, but fileVersion stays the file's own, because the
    // measurements and captures choose their readers by it.
    return ReadProfile(json, fileVersion, s_Layout3_1_0, record);
}

bool VeldraProProfileConversion::ReadData_3_0_0(const Json::Value& json, const Version& fileVersion, Profile** record)
{
    // Under this layout the two rows marked 3.1.0 are passed over, so the profile is built with
    // null measurements and null captures.
    return ReadProfile(json, fileVersion, s_FirstProfileLayout, record);
}

// VeldraProFingerProfileConversion

bool VeldraProFingerProfileConversion::Write(Json::Value& json, const Version& version, const FingerProfile* record)
{
    // The check for finite numbers is not made here; the profile's Write makes it once for the
    // whole tree. Code that writes a finger by itself has to call NumbersFitFloat on the result if
    // it needs that check.
    return WriteRecord(s_FingerMembers, json, version, record);
}

bool VeldraProFingerProfileConversion::Read(const Json::Value& json, const Version& fileVersion, FingerProfile** record)
{
    return ReadByVersion(s_FingerProfileReaders, json, fileVersion, record);
}

bool VeldraProFingerProfileConversion::ReadData_3_0_0(const Json::Value& json,
                                                      const Version& fileVersion,
                                                      FingerProfile** record)
{
    // ReadProfile has checked the number range of the enclosing value before a finger is read
    // through it; a direct call does not pass through that check.
    return ReadRecord(s_FingerMembers, json, s_FirstProfileLayout, fileVersion, &MakeFinger, record);
}

// VeldraProThumbProfileConversion

bool VeldraProThumbProfileConversion::Write(Json::Value& json, const Version& version, const ThumbProfile* record)
{
    return WriteRecord(s_ThumbMembers, json, version, record);
}

bool VeldraProThumbProfileConversion::Read(const Json::Value& json, const Version& fileVersion, ThumbProfile** record)
{
    return ReadByVersion(s_ThumbProfileReaders, json, fileVersion, record);
}

bool VeldraProThumbProfileConversion::ReadData_3_0_0(const Json::Value& json,
                                                     const Version& fileVersion,
                                                     ThumbProfile** record)
{
    // Takes the first layout whatever the file's version, since the thumb object did not change in
    // 3.1.0.
    return ReadRecord(s_ThumbMembers, json, s_FirstProfileLayout, fileVersion, &MakeThumb, record);
}

// VeldraProMeasurementsConversion

bool VeldraProMeasurementsConversion::Write(Json::Value& json, const Version& version, const Measurements* record)
{
    // WriteMembers below takes the record by reference, so null has to be refused before it is
    // dereferenced. Doing so first also leaves json as it was.
    if (record == nullptr)
    {
        return false;
    }
    // Starting from a new object drops whatever json held before, so stale members of an earlier
    // value cannot survive beside the new ones.
    json = Json::Value(Json::objectValue);
    return WriteMembers(s_MeasurementsMembers, json, version, *record);
}

bool VeldraProMeasurementsConversion::Read(const Json::Value& json, const Version& fileVersion, Measurements** record)
{
    return ReadByVersion(s_MeasurementsReaders, json, fileVersion, record);
}

bool VeldraProMeasurementsConversion::ReadData_3_1_0(const Json::Value& json,
                                                     const Version& fileVersion,
                                                     Measurements** record)
{
    // Absent finger or thumb entries do not fail this read; MakeMeasurements passes them on as
    // null.
    return ReadRecord(s_MeasurementsMembers, json, s_Layout3_1_0, fileVersion, &MakeMeasurements, record);
}

// VeldraProFingerMeasurementsConversion

bool VeldraProFingerMeasurementsConversion::Write(Json::Value& json,
                                                  const Version& version,
                                                  const FingerMeasurements* record)
{
    return WriteRecord(s_FingerMeasurementsMembers, json, version, record);
}

bool VeldraProFingerMeasurementsConversion::Read(const Json::Value& json,
                                                 const Version& fileVersion,
                                                 FingerMeasurements** record)
{
    return ReadByVersion(s_FingerMeasurementsReaders, json, fileVersion, record);
}

bool VeldraProFingerMeasurementsConversion::ReadData_3_1_0(const Json::Value& json,
                                                           const Version& fileVersion,
                                                           FingerMeasurements** record)
{
    // A missing member keeps the 0.0f of the draft, so the finished record cannot tell a length
    // that was not stored from one stored as 0.
    return ReadRecord(s_FingerMeasurementsMembers, json, s_Layout3_1_0, fileVersion, &MakeFingerMeasurements, record);
}

// VeldraProThumbMeasurementsConversion

bool VeldraProThumbMeasurementsConversion::Write(Json::Value& json,
                                                 const Version& version,
                                                 const ThumbMeasurements* record)
{
    return WriteRecord(s_ThumbMeasurementsMembers, json, version, record);
}

bool VeldraProThumbMeasurementsConversion::Read(const Json::Value& json,
                                                const Version& fileVersion,
                                                ThumbMeasurements** record)
{
    return ReadByVersion(s_ThumbMeasurementsReaders, json, fileVersion, record);
}

bool VeldraProThumbMeasurementsConversion::ReadData_3_1_0(const Json::Value& json,
                                                          const Version& fileVersion,
                                                          ThumbMeasurements** record)
{
    // As for the finger measurements, a 0 in the record may mean that the file had no such member.
    return ReadRecord(s_ThumbMeasurementsMembers, json, s_Layout3_1_0, fileVersion, &MakeThumbMeasurements, record);
}

// VeldraProCalibrationDataConversion

bool VeldraProCalibrationDataConversion::Write(Json::Value& json, const Version& version, const CalibrationData* record)
{
    if (record == nullptr)
    {
        return false;
    }
    // The captures are gathered in a local value and json is assigned at the very end, which is
    // what keeps json unchanged on each failing return below.
    Json::Value document(Json::objectValue);
    // The number check has to happen here: once the document is packed, the check in the profile's
    // Write sees only a text and can no longer find a NaN inside it.
    if (!WriteMembers(s_CapturesMembers, document, version, *record) || !NumbersFitFloat(document))
    {
        return false;
    }

    std::vector<unsigned char> bytes;
    try
    {
        FileDefinitions::WriteToBytes(document, "", true, true, bytes);
    }
    catch (const std::exception&)
    {
        // Compression could not run (zlib set-up, memory): nothing is stored.
        return false;
    }
    // Base64 is plain ASCII, so the bytes can become a JSON string as they are. The raw compressed
    // bytes could not, as they need not be valid UTF-8.
    json = Json::Value(std::string(bytes.begin(), bytes.end()));
    return true;
}

bool VeldraProCalibrationDataConversion::Read(const Json::Value& json,
                                              const Version& fileVersion,
                                              CalibrationData** record)
{
    return ReadByVersion(s_CalibrationDataReaders, json, fileVersion, record);
}

// Undoes Write step by step: take the text, decode base64, inflate and parse, check the numbers,
// then run the captures table over the document. *record is cleared up front, so the early returns
// leave it null.
bool VeldraProCalibrationDataConversion::ReadData_3_1_0(const Json::Value& json,
                                                        const Version& fileVersion,
                                                        CalibrationData** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;

    std::string text;
    // A null value passes as an empty text and is dealt with below; a member of another kind that
    // gives no text fails the read.
    if (!JSONMembers::ReadText(json, text))
    {
        return false;
    }
    // The result is true while *record stays null, so a caller has to look at the pointer as well
    // as the result before using the captures.
    if (text.empty())
    {
        // No captures stored.
        return true;
    }

    // A text whose first character is outside the base64 alphabet decodes to
    // nothing, which is no compressed stream at all.
    const std::string compressed = FileDefinitions::DecodeBase64(text);
    // Tested apart from the empty text above because the outcome is the opposite: an empty text
    // means no captures and succeeds, while a text such as "!abc" holds something that decodes to
    // no bytes and fails.
    if (compressed.empty())
    {
        return false;
    }
    // Starts as a null value, so if the parser produces nothing it is still null and is handled as
    // a document without captures.
    Json::Value document;
    // The limit applies to the inflated size, not to the length of the text. Deflate can expand
    // data about a thousandfold, so some 16 KiB of compressed data may already reach the
    // 16,777,216 bytes allowed, and the length of the stored text says little about the memory
    // needed.
    try
    {
        std::string parseError;
        // Whether the text parsed to the end is not examined: the captures are
        // taken from what the parser produced.
        (void)FileDefinitions::FromBytes(compressed, true, false, document, parseError, s_MaxPackedTextSize);
    }
    catch (const std::exception&)
    {
        // Data that is no gzip or zlib stream, or that inflates past the limit.
        return false;
    }

    // A second range check is needed because the one in ReadProfile saw these numbers only as part
    // of a packed text. It comes before the table is read, so no capture is built from a document
    // that fails it.
    if (!NumbersFitFloat(document))
    {
        return false;
    }

    // A document that is no object holds no captures.
    const Json::Value& captures = document.isObject() ? document : Json::Value::nullSingleton();
    // The reference names either the document or the shared null value of jsoncpp, without a copy.
    // In the second case the read yields a CalibrationData whose four captures are null, which
    // differs from the empty text above, where there is no record at all.
    return ReadRecord(s_CapturesMembers, captures, s_Layout3_1_0, fileVersion, &MakeCaptures, record);
}
} // namespace FileDefinitions
} // namespace HubraLite
