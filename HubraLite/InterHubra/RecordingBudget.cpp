#include "HubraLite/InterHubra/RecordingBudget.h"

#include <algorithm>
#include <string>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace InterHubra
{
namespace
{
// What a node of an ordered map costs beyond its value (links and colour).
constexpr size_t s_MapNodeOverhead = 4 * sizeof(void*);

// The heap bytes of a text beyond the text object itself: none for one short
// enough to sit inside it, its characters and the terminator otherwise (what
// a copy of it takes; a frame kept is such a copy).
size_t TextHeapBytes(const std::string& text)
{
    static const size_t s_InlineCapacity = std::string().capacity();
    return text.size() > s_InlineCapacity ? text.size() + 1 : 0;
}

// The heap bytes of a version's three texts. A peer chooses them (up to what
// the reader takes of each), so they are counted, not assumed short.
size_t VersionTextBytes(const Definitions::Version& version)
{
    return TextHeapBytes(version.GetLabel()) + TextHeapBytes(version.GetSHA()) + TextHeapBytes(version.GetTag());
}

size_t RawBytes(const Definitions::GloveRaw* raw)
{
    if (raw == nullptr)
    {
        return 0;
    }
    switch (raw->GetType())
    {
    case Definitions::GloveRawType::TarviGloveRaw:
    {
        const auto& tarvi = static_cast<const Definitions::TarviGloveRaw&>(*raw);
        return sizeof(tarvi) + tarvi.GetFlex().capacity() * sizeof(Definitions::RawFinger) +
               tarvi.GetIMUs().capacity() * sizeof(glm::quat);
    }
    case Definitions::GloveRawType::Tarvi3GloveRaw:
        return sizeof(Definitions::Tarvi3GloveRaw);
    case Definitions::GloveRawType::LumarGloveRaw:
    {
        const auto& lumar = static_cast<const Definitions::LumarGloveRaw&>(*raw);
        return sizeof(lumar) + lumar.GetSensorData().capacity() * sizeof(Definitions::Transform);
    }
    }
    return sizeof(Definitions::Tarvi3GloveRaw);
}
} // namespace

size_t ApproximateFrameBytes(const Brotocol::InterHubraStreamMessage& frame)
{
    size_t bytes = sizeof(frame) + frame.m_Gloves.capacity() * sizeof(frame.m_Gloves[0]);
    for (const auto& glove : frame.m_Gloves)
    {
        if (glove != nullptr)
        {
            bytes += sizeof(Definitions::Glove) + RawBytes(glove->GetRaw());
        }
    }
    if (const Definitions::DeviceLandscape* landscape = frame.m_DeviceLandscape.get())
    {
        bytes += sizeof(*landscape) + TextHeapBytes(landscape->GetID());
        for (const auto& glove : landscape->GetGloves())
        {
            bytes += sizeof(Definitions::GloveLandscapeData) + s_MapNodeOverhead;
            if (glove.second != nullptr)
            {
                bytes += VersionTextBytes(glove.second->GetHardwareVersion()) +
                         VersionTextBytes(glove.second->GetFirmwareVersion());
            }
        }
        for (const auto& dongle : landscape->GetDongles())
        {
            bytes += sizeof(Definitions::DongleLandscapeData) + s_MapNodeOverhead;
            if (dongle.second != nullptr)
            {
                bytes += VersionTextBytes(dongle.second->GetHardwareVersion()) +
                         VersionTextBytes(dongle.second->GetFirmwareVersion());
            }
        }
    }
    return bytes;
}

RecordingBudget::RecordingBudget(const char* logPrefix, const char* limitKey, size_t maxBytes)
    : m_LogPrefix(logPrefix), m_LimitKey(limitKey), m_MaxBytes(maxBytes)
{
}

bool RecordingBudget::TryAdd(const Brotocol::InterHubraStreamMessage& frame)
{
    const size_t bytes = ApproximateFrameBytes(frame);
    if (m_Dropped == 0 && bytes <= m_MaxBytes - std::min(m_Bytes, m_MaxBytes))
    {
        ++m_Frames;
        m_Bytes += bytes;
        return true;
    }
    // Once one frame is dropped, so is every later one: the recording ends
    // there rather than keeping smaller frames with gaps between them.
    ++m_Dropped;
    return false;
}

void RecordingBudget::Reset()
{
    m_Frames = 0;
    m_Bytes = 0;
    m_Dropped = 0;
}

size_t RecordingBudget::ReportDropped() const
{
    if (m_Dropped > 0)
    {
        KalvoSDK::Log::Warn("RecordingBudget",
                            "{}The recording was cut: {} frames were not recorded once it held {} frames ({} bytes), "
                            "as much as its limit of {} MiB (\"{}\") keeps",
                            m_LogPrefix, m_Dropped, m_Frames, m_Bytes, static_cast<double>(m_MaxBytes) / static_cast<double>(s_BytesPerMiB),
                            m_LimitKey);
    }
    return m_Dropped;
}
} // namespace InterHubra
} // namespace HubraLite
