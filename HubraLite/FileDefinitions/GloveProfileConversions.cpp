/*
 * Converts glove profiles whose kind is known only at run time to and from JSON by dispatching on
 * that kind. One constant table pairs each kind with a write and a read function, instantiated
 * from two templates that cast between the common base pointer and the concrete profile class.
 * Write stores the kind under "type" beside the profile's own members, and the reading side takes
 * that member back to choose the table row. WriteOfKind and ReadOfKind go straight to the table,
 * for callers that already know the kind.
 */
#include "HubraLite/FileDefinitions/GloveProfileConversions.h"

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/FileDefinitions/BasicConversions.h"
#include "HubraLite/FileDefinitions/VeldraProProfileConversion.h"
#include "HubraLite/FileDefinitions/VeldraProfileConversion.h"

namespace HubraLite
{
namespace FileDefinitions
{
namespace
{
using Definitions::Version;
using Definitions::Calibration::GloveProfile;
using Definitions::Calibration::GloveProfileType;

// Reader tables, newest layout first.
constexpr VersionedReader<GloveProfile**> s_GloveProfileReaders[] = {
    {{3, 0, 0}, &GloveProfileConversion::ReadData_3_0_0},
};

// The profile conversion of one glove line.
struct ProfileLine
{
    GloveProfileType type;
    // Both signatures use the base class, so that lines with unrelated profile classes fit into
    // one table.
    bool (*write)(Json::Value&, const Version&, const GloveProfile*);
    bool (*read)(const Json::Value&, const Version&, GloveProfile**);
};

// A profile whose class is not that of its kind reaches the line's writer as
// null, which refuses it.
template <typename Conversion, typename Profile>
bool WriteAs(Json::Value& json, const Version& version, const GloveProfile* profile)
{
    return Conversion::Write(json, version, dynamic_cast<const Profile*>(profile));
}

// The conversion fills a pointer of the concrete class, because a Profile** does not convert to a
// GloveProfile**. The caller's pointer is assigned only after success, which is what keeps it
// unchanged on failure.
template <typename Conversion, typename Profile>
bool ReadAs(const Json::Value& json, const Version& fileVersion, GloveProfile** profile)
{
    Profile* read = nullptr;
    if (!Conversion::Read(json, fileVersion, &read))
    {
        // Deleting null does nothing, so this holds whether or not the failed conversion set the
        // pointer.
        delete read;
        return false;
    }
    *profile = read;
    return true;
}

// Every glove line with a profile, by kind.
constexpr ProfileLine s_ProfileLines[] = {
    {GloveProfileType::Veldra, &WriteAs<VeldraProfileConversion, Definitions::Calibration::Veldra::Profile>,
     &ReadAs<VeldraProfileConversion, Definitions::Calibration::Veldra::Profile>},
    {GloveProfileType::VeldraPro, &WriteAs<VeldraProProfileConversion, Definitions::Calibration::VeldraPro::Profile>,
     &ReadAs<VeldraProProfileConversion, Definitions::Calibration::VeldraPro::Profile>},
};

// Null for a kind without a row, such as Invalid; both callers test for it before they use the
// row.
const ProfileLine* FindLine(GloveProfileType type)
{
    for (const ProfileLine& line : s_ProfileLines)
    {
        if (line.type == type)
        {
            return &line;
        }
    }
    return nullptr;
}
} // namespace

bool GloveProfileConversion::Write(Json::Value& json, const Version& version, const GloveProfile* record)
{
    // Checked first because jsoncpp raises Json::LogicError when a member is set on a value that
    // is neither an object nor null.
    if (record == nullptr || !JSONMembers::CanHoldMembers(json))
    {
        return false;
    }
    const GloveProfileType type = record->GetProfileType();
    // Converted into a local value, so that a refused kind leaves `json` without a "type" member.
    Json::Value typeText;
    if (!GloveProfileTypeConversion::Write(typeText, version, type))
    {
        return false;
    }
    json[Keys::V3_0_0::s_GloveProfileType] = typeText;
    return WriteOfKind(type, json, version, record);
}

bool GloveProfileConversion::Read(const Json::Value& json, const Version& fileVersion, GloveProfile** record)
{
    return ReadByVersion(s_GloveProfileReaders, json, fileVersion, record);
}

bool GloveProfileConversion::ReadData_3_0_0(const Json::Value& json, const Version& fileVersion, GloveProfile** record)
{
    if (record == nullptr)
    {
        return false;
    }
    const Json::Value* member = nullptr;
    GloveProfileType type = GloveProfileType::Invalid;
    // The order matters: `member` may be dereferenced only once GetMember has found it.
    if (!JSONMembers::GetMember(json, Keys::V3_0_0::s_GloveProfileType, member) ||
        !GloveProfileTypeConversion::Read(*member, fileVersion, type))
    {
        return false;
    }
    // The same object is passed on, since the profile's members lie beside "type" and not in a
    // nested object.
    return ReadOfKind(type, json, fileVersion, record);
}

bool GloveProfileConversion::WriteOfKind(GloveProfileType type,
                                         Json::Value& json,
                                         const Version& version,
                                         const GloveProfile* record)
{
    const ProfileLine* line = FindLine(type);
    return line != nullptr && line->write(json, version, record);
}

bool GloveProfileConversion::ReadOfKind(GloveProfileType type,
                                        const Json::Value& json,
                                        const Version& fileVersion,
                                        GloveProfile** record)
{
    const ProfileLine* line = FindLine(type);
    // `record` is tested before the row's reader runs, because ReadAs writes through it without a
    // test of its own.
    return record != nullptr && line != nullptr && line->read(json, fileVersion, record);
}
} // namespace FileDefinitions
} // namespace HubraLite
