/*
 * Builds per-glove records from a glove's sample and implements the copying, removal and error
 * logging of the streams that hold such records. Both record constructors take the glove's id,
 * check that a sample exists, then let the sample's type tag decide which static_cast may read it.
 * When a check fails they log a warning and keep the defaults from the initialiser list, so the
 * caller still gets a record. Streams own records through unique_ptr, so copying one clones the
 * records.
 */
#include "HubraLite/Definitions/Streams.h"

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Glove.h"
#include "Math/Math.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
constexpr const char* s_ExtraDataTag = "ExtraData";
constexpr const char* s_RawDeviceDataTag = "RawDeviceData";
constexpr const char* s_StreamTag = "Stream";
} // namespace

ExtraData::ExtraData(const Glove* glove) : m_ID(0), m_WristRotation(glm::s_IdentityQuaternion)
{
    if (glove == nullptr)
    {
        KalvoSDK::Log::Warn(s_ExtraDataTag, "No extra data for a missing glove");
        return;
    }
    // Set before the sample check, so a record without a sample still names its glove.
    m_ID = glove->GetInfo().GetDeviceID();
    const GloveRaw* raw = glove->GetRaw();
    if (raw == nullptr)
    {
        KalvoSDK::Log::Warn(s_ExtraDataTag, "No extra data for glove {} without a sample", m_ID);
        return;
    }
    switch (raw->GetType())
    {
    case GloveRawType::TarviGloveRaw:
    {
        // Only a peer can send a flex sample without IMUs; it keeps the identity.
        const auto& imus = static_cast<const TarviGloveRaw*>(raw)->GetIMUs();
        if (!imus.empty())
        {
            m_WristRotation = imus.front();
        }
        return;
    }
    case GloveRawType::Tarvi3GloveRaw:
        m_WristRotation = static_cast<const Tarvi3GloveRaw*>(raw)->GetIMUs().front();
        return;
    case GloveRawType::LumarGloveRaw:
    {
        const auto* lumar = static_cast<const LumarGloveRaw*>(raw);
        m_WristRotation = lumar->GetImu();
        m_Endpoints = lumar->GetSensorData();
        return;
    }
    }
    // Reached only by sample types without a case above, since every case returns.
    KalvoSDK::Log::Warn(s_ExtraDataTag, "No extra data specification for glove of type: {}", raw->GetType());
}

RawDeviceData::RawDeviceData(const Glove* glove) : m_ID(0), m_Rotation(glm::s_IdentityQuaternion)
{
    if (glove == nullptr)
    {
        KalvoSDK::Log::Warn(s_RawDeviceDataTag, "No raw data for a missing glove");
        return;
    }
    m_ID = glove->GetInfo().GetDeviceID();
    const GloveRaw* raw = glove->GetRaw();
    if (raw == nullptr)
    {
        KalvoSDK::Log::Warn(s_RawDeviceDataTag, "No raw data for glove {} without a sample", m_ID);
        return;
    }
    // The family check alone would not make the cast below valid; the sample's type tag does.
    if (IsProfessionalMagneticFamily(glove->GetInfo().GetFamilyType()) && raw->GetType() == GloveRawType::LumarGloveRaw)
    {
        const auto* lumar = static_cast<const LumarGloveRaw*>(raw);
        m_Rotation = lumar->GetImu();
        m_SensorData = lumar->GetSensorData();
        return;
    }
    KalvoSDK::Log::Warn(s_RawDeviceDataTag, "No raw data specification for glove of type: {}", raw->GetType());
}

template <typename TRecord>
void RecordStream<TRecord>::LogNullRecord()
{
    KalvoSDK::Log::Error(s_StreamTag, "Refused to add a missing record");
}

// Pairs with the extern template lines in the header; LogNullRecord is defined only here, so a new
// record type needs a line in both places.
template class RecordStream<ErgonomicsData>;
template class RecordStream<GestureProbabilities>;
template class RecordStream<ExtraData>;
template class RecordStream<RawDeviceData>;

ErgonomicsStream::ErgonomicsStream(const ErgonomicsStream& other) : RecordStream(other.m_PublishTime)
{
    m_Data.reserve(other.m_Data.size());
    for (const auto& record : other.m_Data)
    {
        m_Data.push_back(std::make_unique<ErgonomicsData>(*record));
    }
}

void ErgonomicsStream::CopyFrom(const ErgonomicsStream& other)
{
    if (&other == this)
    {
        return;
    }
    m_PublishTime = other.m_PublishTime;
    const size_t count = other.m_Data.size();
    // Drops surplus records first, so the loop only overwrites or appends: going from 1 record to
    // 3 overwrites index 0, then appends 1 and 2.
    if (m_Data.size() > count)
    {
        m_Data.resize(count);
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (i < m_Data.size())
        {
            *m_Data[i] = *other.m_Data[i];
        }
        else
        {
            m_Data.push_back(std::make_unique<ErgonomicsData>(*other.m_Data[i]));
        }
    }
}

bool ErgonomicsStream::RemoveData(uint32_t index)
{
    // The index is unsigned, so this one test covers every bad position, including index 0 of an
    // empty stream.
    if (index >= m_Data.size())
    {
        KalvoSDK::Log::Error(s_StreamTag, "Cannot remove ergonomics record {} of {}", index, m_Data.size());
        return false;
    }
    // Later records move down one: removing 1 of 3 puts the former record 2 at position 1.
    m_Data.erase(m_Data.begin() + index);
    return true;
}
} // namespace Definitions
} // namespace HubraLite
