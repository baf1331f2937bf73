// Initialisers of the basic value records.
#include <cstring>

#include "HubraSdkTypes.h"

// Puts the small value records into a known starting state, member by member, through a pointer
// that is used without a null check. A record that contains another calls the inner record's
// function, so a default such as the identity rotation is set in one place and shared by the
// larger records. Some defaults are not zero, so filling a record with zero bytes is no
// replacement for these calls.
void KalvoVec2_Init(KalvoVec2* p_Record)
{
    p_Record->x = 0.0f;
    p_Record->y = 0.0f;
}

void KalvoVec3_Init(KalvoVec3* p_Record)
{
    p_Record->x = 0.0f;
    p_Record->y = 0.0f;
    p_Record->z = 0.0f;
}

void KalvoQuaternion_Init(KalvoQuaternion* p_Record)
{
    // A w of 1 with the rest at 0 is the identity rotation; four zeros would have length 0 and
    // could not be normalised.
    p_Record->w = 1.0f;
    p_Record->x = 0.0f;
    p_Record->y = 0.0f;
    p_Record->z = 0.0f;
}

void KalvoTransform_Init(KalvoTransform* p_Record)
{
    KalvoVec3_Init(&p_Record->position);
    KalvoQuaternion_Init(&p_Record->rotation);
    // With a scale of 1, no rotation and position 0 the transform changes nothing: a coordinate of
    // 2 becomes 2 * 1 + 0 = 2.
    p_Record->scale.x = 1.0f;
    p_Record->scale.y = 1.0f;
    p_Record->scale.z = 1.0f;
}

void Color_Init(Color* p_Record)
{
    p_Record->r = 0.0f;
    p_Record->g = 0.0f;
    p_Record->b = 0.0f;
    p_Record->a = 0.0f;
}

void KalvoTimestamp_Init(KalvoTimestamp* p_Record)
{
    p_Record->time = 0;
}

void KalvoTimestampInfo_Init(KalvoTimestampInfo* p_Record)
{
    p_Record->fraction = 0;
    p_Record->second = 0;
    p_Record->minute = 0;
    p_Record->hour = 0;
    p_Record->day = 0;
    p_Record->month = 0;
    p_Record->year = 0;
    p_Record->timecode = false;
}

void Version_Init(Version* p_Record)
{
    p_Record->major = 0;
    p_Record->minor = 0;
    p_Record->patch = 0;
    std::memset(p_Record->label, 0, sizeof(p_Record->label));
    std::memset(p_Record->sha, 0, sizeof(p_Record->sha));
    std::memset(p_Record->tag, 0, sizeof(p_Record->tag));
}

void FirmwareVersion_Init(FirmwareVersion* p_Record)
{
    p_Record->version = 0;
    KalvoTimestamp_Init(&p_Record->timestamp);
}

void KalvoVersion_Init(KalvoVersion* p_Record)
{
    // Only the terminator: the rest of the buffer is the caller's.
    p_Record->versionInfo[0] = '\0';
}

void KalvoHost_Init(KalvoHost* p_Record)
{
    std::memset(p_Record->hostName, 0, sizeof(p_Record->hostName));
    std::memset(p_Record->ipAddress, 0, sizeof(p_Record->ipAddress));
    Version_Init(&p_Record->hubraVersion);
}

void TrackerId_Init(TrackerId* p_Record)
{
    std::memset(p_Record->id, 0, sizeof(p_Record->id));
}

void CoordinateSystemVUH_Init(CoordinateSystemVUH* p_Record)
{
    // The axes start as Invalid, so a system nobody chose can be told from a chosen one, while a
    // unitScale of 1 is already neutral as a factor.
    p_Record->view = AxisView_Invalid;
    p_Record->up = AxisPolarity_Invalid;
    p_Record->handedness = Side_Invalid;
    p_Record->unitScale = 1.0f;
}

void CoordinateSystemDirection_Init(CoordinateSystemDirection* p_Record)
{
    p_Record->x = AxisDirection_Invalid;
    p_Record->y = AxisDirection_Invalid;
    p_Record->z = AxisDirection_Invalid;
    p_Record->unitScale = 1.0f;
}

void SystemMessage_Init(SystemMessage* p_Record)
{
    p_Record->type = 0;
    std::memset(p_Record->info, 0, sizeof(p_Record->info));
    p_Record->infoUInt = 0;
}
