/*
 * Translates enumerations, vectors, transforms, timestamps and version records between the
 * engine's types and the public C records. An enumeration function passes its span table and a
 * fallback number to ToWrapper or FromWrapper, which scan the rows through LookUpWrapper or
 * LookUpEngine and shift the value by the row's offset; only the way in for the profile type calls
 * LookUpEngine directly. One table normally serves both directions, and a second one exists where
 * 0 may go out but not come in. The value functions copy field by field and return true, the
 * composite ones building on the simpler ones. The tables are constants, so calls share no
 * changing state.
 */
#include "HubraLite/SDKConversion/SDKConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace SDKConversion
{
namespace
{
// One row of an enumeration table: the engine numbers first..last correspond
// to the public numbers wrapperFirst..wrapperFirst + (last - first).
struct Span
{
    // Both ends are inclusive, so a row for one number has engineFirst equal to engineLast. The
    // signed 64-bit type holds negative and large unsigned 32-bit enumeration values without
    // wrapping.
    int64_t engineFirst;
    int64_t engineLast;
    // Only the start of the public range is stored; its length follows from the engine range, so
    // the two can never differ in length.
    int64_t wrapperFirst;

    // Inclusive, like engineLast. The ergonomics row runs from engine 1 to 40 and starts at public
    // 0, which gives 0 + (40 - 1) = 39.
    constexpr int64_t WrapperLast() const { return wrapperFirst + (engineLast - engineFirst); }
};

// The same numbers on both sides.
constexpr Span Same(int64_t first, int64_t last)
{
    return Span{first, last, first};
}

// One engine number and its public number.
constexpr Span Pair(int64_t engine, int64_t wrapper)
{
    return Span{engine, engine, wrapper};
}

// The lookups take a table by reference, which keeps the array bound, so N is deduced and the
// range loop works. N must match the number of rows written: too many rows do not compile, but too
// few leave zeroed rows at the end, and such a row maps 0 to 0 even in a table meant to refuse 0.
template <size_t N>
using Table = Span[N];

// Looks the engine value up in the table; true and the public value when a
// row holds it.
template <typename Engine, typename Wrapper, size_t N>
bool LookUpWrapper(const Table<N>& table, Engine engine, Wrapper& wrapper)
{
    const int64_t value = static_cast<int64_t>(engine);
    for (const Span& span : table)
    {
        // The first matching row wins, so rows of one table must not overlap on the engine side.
        // Device family 4 meets Pair(4, 5) and becomes 5 + (4 - 4) = 5.
        if (value >= span.engineFirst && value <= span.engineLast)
        {
            wrapper = static_cast<Wrapper>(span.wrapperFirst + (value - span.engineFirst));
            return true;
        }
    }
    // The output is untouched here; writing a fallback is left to ToWrapper.
    return false;
}

// Looks the public value up in the table; true and the engine value when a
// row holds it.
template <typename Engine, typename Wrapper, size_t N>
bool LookUpEngine(const Table<N>& table, Wrapper wrapper, Engine& engine)
{
    const int64_t value = static_cast<int64_t>(wrapper);
    for (const Span& span : table)
    {
        // Rows must not overlap on the public side either. Tracker type 3 fails the row for 0,
        // meets Pair(1, 3) and becomes engine 1 + (3 - 3) = 1, while public 1 meets no row at all.
        if (value >= span.wrapperFirst && value <= span.WrapperLast())
        {
            engine = static_cast<Engine>(span.engineFirst + (value - span.wrapperFirst));
            return true;
        }
    }
    // The engine value keeps what it held, which ProfileTypeFromWrapper relies on.
    return false;
}

// Engine to public through the table; a value outside it writes the fallback.
template <typename Engine, typename Wrapper, size_t N>
bool ToWrapper(const Table<N>& table, Engine engine, Wrapper& wrapper, int64_t fallback)
{
    if (LookUpWrapper(table, engine, wrapper))
    {
        return true;
    }
    // The output never keeps a stale value. Where the fallback is 0 and 0 is also in the table,
    // only the return value tells a refused value from a converted 0.
    wrapper = static_cast<Wrapper>(fallback);
    return false;
}

// Public to engine through the table; a value outside it writes the fallback.
template <typename Engine, typename Wrapper, size_t N>
bool FromWrapper(const Table<N>& table, Wrapper wrapper, Engine& engine, int64_t fallback)
{
    if (LookUpEngine(table, wrapper, engine))
    {
        return true;
    }
    // The fallback is an engine number here, not a public one, and is cast without being looked
    // up.
    engine = static_cast<Engine>(fallback);
    return false;
}

// Engine 0 goes out as a success, but the same 0 is refused when it comes back.
constexpr Table<1> s_SideToWrapper = {Same(0, 3)};
// The public invalid side is refused on the way in.
constexpr Table<1> s_SideFromWrapper = {Same(1, 3)};
constexpr Table<1> s_DeviceClassType = {Same(0, 3)};
// The public numbering swaps Tarvi3 and Veldra and skips 6.
constexpr Table<10> s_DeviceFamilyType = {Pair(0, 0),
                                          Pair(1, 1),
                                          Pair(2, 2),
                                          Pair(3, 3),
                                          Pair(4, 5),
                                          Pair(5, 4),
                                          Pair(6, 7),
                                          Pair(7, 8),
                                          Pair(8, 9),
                                          Pair(9, 10)};
constexpr Table<1> s_PairedState = {Same(0, 3)};
constexpr Table<1> s_DeviceUpdateStatus = {Same(0, 8)};
// Public numbers are one lower; the engine's 0 (no value) has none.
constexpr Table<1> s_ErgonomicsDataType = {
    Span{1, Definitions::s_ErgonomicsDataTypeCount, 0}};
// One past the last public data type, 39, so the fallback cannot be mistaken for a real one.
constexpr int64_t s_ErgonomicsNoValue = Definitions::s_ErgonomicsDataTypeCount;
constexpr Table<1> s_ChainTypeToWrapper = {Same(0, 15)};
// The public invalid chain type is refused on the way in.
constexpr Table<1> s_ChainTypeFromWrapper = {Same(1, 15)};
constexpr Table<1> s_FingerJointType = {Same(0, 5)};
constexpr Table<1> s_NodeType = {Same(0, 4)};
// The engine-internal 5 stays inside.
constexpr Table<1> s_HandMotion = {Same(0, 4)};
constexpr Table<1> s_SkeletonType = {Same(0, 3)};
// Public 1 and 2 name tracker roles the engine does not support.
constexpr Table<3> s_TrackerType = {Pair(0, 0), Pair(1, 3), Pair(2, 4)};
constexpr Table<1> s_GloveRawType = {Same(0, 2)};
// The engine side is spelled with the enumerators, so these rows follow the enumeration if its
// numbers change.
constexpr Table<2> s_ProfileType = {Pair(static_cast<int64_t>(Definitions::ProfileType::Hands), 0),
                                    Pair(static_cast<int64_t>(Definitions::ProfileType::FullBody), 1)};
// 0 cannot serve as the fallback in this conversion, because public 0 already stands for Hands.
constexpr int64_t s_ProfileTypeNoValidKind = 2;
// 0 is inside the table, so it converts with true and without a log entry. Code that needs a
// concrete glove type has to test for 0 itself.
constexpr Table<1> s_GloveProfileType = {Same(0, 2)};
} // namespace

bool SideToWrapper(const Definitions::Side& engine, ::Side& wrapper)
{
    return ToWrapper(s_SideToWrapper, engine, wrapper, 0);
}

bool SideFromWrapper(const ::Side& wrapper, Definitions::Side& engine)
{
    // Public 0 and 4 both end as engine 0 with false.
    return FromWrapper(s_SideFromWrapper, wrapper, engine, 0);
}

bool DeviceClassTypeToWrapper(const Definitions::DeviceClassType& engine, ::DeviceClassType& wrapper)
{
    return ToWrapper(s_DeviceClassType, engine, wrapper, 0);
}

bool DeviceClassTypeFromWrapper(const ::DeviceClassType& wrapper, Definitions::DeviceClassType& engine)
{
    return FromWrapper(s_DeviceClassType, wrapper, engine, 0);
}

bool DeviceFamilyTypeToWrapper(const Definitions::DeviceFamilyType& engine, ::DeviceFamilyType& wrapper)
{
    return ToWrapper(s_DeviceFamilyType, engine, wrapper, 0);
}

bool DeviceFamilyTypeFromWrapper(const ::DeviceFamilyType& wrapper, Definitions::DeviceFamilyType& engine)
{
    // Public 6 has no row and gives engine 0 with false, whereas public 7 gives engine 6.
    return FromWrapper(s_DeviceFamilyType, wrapper, engine, 0);
}

bool DevicePairedStateToWrapper(const Definitions::PairedState& engine, ::DevicePairedState& wrapper)
{
    return ToWrapper(s_PairedState, engine, wrapper, 0);
}

bool DevicePairedStateFromWrapper(const ::DevicePairedState& wrapper, Definitions::PairedState& engine)
{
    return FromWrapper(s_PairedState, wrapper, engine, 0);
}

bool DeviceUpdateStatusToWrapper(const Definitions::DeviceUpdateStatus& engine, ::UpdateStatusEnum& wrapper)
{
    return ToWrapper(s_DeviceUpdateStatus, engine, wrapper, 0);
}

bool DeviceUpdateStatusFromWrapper(const ::UpdateStatusEnum& wrapper, Definitions::DeviceUpdateStatus& engine)
{
    return FromWrapper(s_DeviceUpdateStatus, wrapper, engine, 0);
}

bool ErgonomicsDataTypeToWrapper(const Definitions::ErgonomicsDataType& engine, ::ErgonomicsDataType& wrapper)
{
    // Engine 40 becomes 0 + (40 - 1) = 39 with true; engine 0 and 41 both become 40 with false.
    return ToWrapper(s_ErgonomicsDataType, engine, wrapper, s_ErgonomicsNoValue);
}

bool ChainTypeToWrapper(const Definitions::ChainType& engine, ::ChainType& wrapper)
{
    return ToWrapper(s_ChainTypeToWrapper, engine, wrapper, 0);
}

bool ChainTypeFromWrapper(const ::ChainType& wrapper, Definitions::ChainType& engine)
{
    return FromWrapper(s_ChainTypeFromWrapper, wrapper, engine, 0);
}

bool FingerJointTypeToWrapper(const Definitions::FingerJointType& engine, ::FingerJointType& wrapper)
{
    return ToWrapper(s_FingerJointType, engine, wrapper, 0);
}

bool NodeTypeToWrapper(const Definitions::NodeType& engine, ::NodeType& wrapper)
{
    return ToWrapper(s_NodeType, engine, wrapper, 0);
}

bool NodeTypeFromWrapper(const ::NodeType& wrapper, Definitions::NodeType& engine)
{
    return FromWrapper(s_NodeType, wrapper, engine, 0);
}

bool HandMotionToWrapper(const Definitions::HandMotion& engine, ::HandMotion& wrapper)
{
    // Engine 5 comes out as public 0 with false, so the result must be checked to tell it from a
    // real 0.
    return ToWrapper(s_HandMotion, engine, wrapper, 0);
}

bool HandMotionFromWrapper(const ::HandMotion& wrapper, Definitions::HandMotion& engine)
{
    return FromWrapper(s_HandMotion, wrapper, engine, 0);
}

bool SkeletonTypeToWrapper(const Definitions::SkeletonType& engine, ::SkeletonType& wrapper)
{
    return ToWrapper(s_SkeletonType, engine, wrapper, 0);
}

bool SkeletonTypeFromWrapper(const ::SkeletonType& wrapper, Definitions::SkeletonType& engine)
{
    return FromWrapper(s_SkeletonType, wrapper, engine, 0);
}

bool TrackerTypeToWrapper(const Definitions::TrackerType& engine, ::TrackerType& wrapper)
{
    return ToWrapper(s_TrackerType, engine, wrapper, 0);
}

bool TrackerTypeFromWrapper(const ::TrackerType& wrapper, Definitions::TrackerType& engine)
{
    // Public 1 and 2 give engine 0 with false; public 4 gives engine 2.
    return FromWrapper(s_TrackerType, wrapper, engine, 0);
}

bool GloveRawTypeToWrapper(const Definitions::GloveRawType& engine, ::GloveRawType& wrapper)
{
    return ToWrapper(s_GloveRawType, engine, wrapper, 0);
}

bool ProfileTypeToWrapper(const Definitions::ProfileType& engine, ::ProfileType& wrapper)
{
    return ToWrapper(s_ProfileType, engine, wrapper, s_ProfileTypeNoValidKind);
}

bool ProfileTypeFromWrapper(const ::ProfileType& wrapper, Definitions::ProfileType& engine)
{
    // Bypasses FromWrapper so that no fallback is written. The caller must set the engine value
    // beforehand or ignore it when the result is false.
    return LookUpEngine(s_ProfileType, wrapper, engine);
}

bool GloveProfileTypeToWrapper(const Definitions::Calibration::GloveProfileType& engine, ::GloveProfileType& wrapper)
{
    if (ToWrapper(s_GloveProfileType, engine, wrapper, 0))
    {
        return true;
    }
    // By now ToWrapper has written public 0, so the output is defined even on this path.
    KalvoSDK::Log::Error("GloveProfileTypeToWrapper", "No valid conversion for glove profile type");
    return false;
}

bool GloveProfileTypeFromWrapper(const ::GloveProfileType& wrapper, Definitions::Calibration::GloveProfileType& engine)
{
    if (FromWrapper(s_GloveProfileType, wrapper, engine, 0))
    {
        return true;
    }
    KalvoSDK::Log::Error("GloveProfileTypeFromWrapper", "No valid conversion for glove profile type");
    return false;
}

bool Vector2ToWrapper(const glm::vec2& engine, KalvoVec2& wrapper)
{
    // NaN and infinity are copied as they are and still give true, here and in the other vector
    // and quaternion copies; finiteness is a separate test, IsFinite.
    wrapper.x = engine.x;
    wrapper.y = engine.y;
    return true;
}

bool Vector2FromWrapper(const KalvoVec2& wrapper, glm::vec2& engine)
{
    engine = glm::vec2(wrapper.x, wrapper.y);
    return true;
}

bool Vector3ToWrapper(const glm::vec3& engine, KalvoVec3& wrapper)
{
    wrapper.x = engine.x;
    wrapper.y = engine.y;
    wrapper.z = engine.z;
    return true;
}

bool Vector3FromWrapper(const KalvoVec3& wrapper, glm::vec3& engine)
{
    engine = glm::vec3(wrapper.x, wrapper.y, wrapper.z);
    return true;
}

bool QuaternionToWrapper(const glm::quat& engine, KalvoQuaternion& wrapper)
{
    // Copied by member name, so the order in which either type stores its components does not
    // matter.
    wrapper.w = engine.w;
    wrapper.x = engine.x;
    wrapper.y = engine.y;
    wrapper.z = engine.z;
    return true;
}

bool QuaternionFromWrapper(const KalvoQuaternion& wrapper, glm::quat& engine)
{
    // glm's constructor takes w first.
    engine = glm::quat(wrapper.w, wrapper.x, wrapper.y, wrapper.z);
    return true;
}

bool TransformToWrapper(const Definitions::Transform& engine, KalvoTransform& wrapper)
{
    // The results of the three helpers can be dropped because they return true on every path.
    // Should one of them gain a failing path, its result has to be passed on here and in
    // TransformFromWrapper.
    Vector3ToWrapper(engine.GetPosition(), wrapper.position);
    QuaternionToWrapper(engine.GetRotation(), wrapper.rotation);
    Vector3ToWrapper(engine.GetScale(), wrapper.scale);
    return true;
}

bool TransformFromWrapper(const KalvoTransform& wrapper, Definitions::Transform& engine)
{
    // The helpers write through references while the engine transform is filled through setters,
    // so the parts pass through locals. Each local is assigned before it is read.
    glm::vec3 position;
    glm::quat rotation;
    glm::vec3 scale;
    Vector3FromWrapper(wrapper.position, position);
    QuaternionFromWrapper(wrapper.rotation, rotation);
    Vector3FromWrapper(wrapper.scale, scale);
    engine.SetPosition(position);
    engine.SetRotation(rotation);
    engine.SetScale(scale);
    return true;
}

bool TimestampToWrapper(const Definitions::Timestamp& engine, KalvoTimestamp& wrapper)
{
    wrapper.time = engine.GetTime();
    return true;
}

bool TimestampFromWrapper(const KalvoTimestamp& wrapper, Definitions::Timestamp& engine)
{
    engine.SetTime(wrapper.time);
    return true;
}

bool VersionToWrapper(const Definitions::Version& engine, ::Version& wrapper)
{
    wrapper.major = engine.GetMajor();
    wrapper.minor = engine.GetMinor();
    wrapper.patch = engine.GetPatch();
    // The texts are arrays inside the record, so sizeof gives the capacity of the buffer; for a
    // pointer it would give the pointer's size. A text that had to be cut does not change the
    // result, which stays true.
    StringToCharPtr(engine.GetLabel(), wrapper.label, sizeof(wrapper.label));
    StringToCharPtr(engine.GetSHA(), wrapper.sha, sizeof(wrapper.sha));
    StringToCharPtr(engine.GetTag(), wrapper.tag, sizeof(wrapper.tag));
    return true;
}

bool VersionFromWrapper(const ::Version& wrapper, Definitions::Version& engine)
{
    // Replaces the whole engine version at once. A text that was cut on the way out comes back in
    // its cut form, so a round trip need not give an equal version.
    engine = Definitions::Version(wrapper.major,
                                  wrapper.minor,
                                  wrapper.patch,
                                  CharArrayToString(wrapper.label),
                                  CharArrayToString(wrapper.sha),
                                  CharArrayToString(wrapper.tag));
    return true;
}

bool FirmwareVersionToWrapper(const Definitions::FirmwareVersion& engine, ::FirmwareVersion& wrapper)
{
    wrapper.version = engine.GetVersion();
    TimestampToWrapper(engine.GetTimestamp(), wrapper.timestamp);
    return true;
}
} // namespace SDKConversion
} // namespace HubraLite
