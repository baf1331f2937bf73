#include "HubraLite/Definitions/Glove.h"

#include "HubraLite/Definitions/Time.h"

namespace HubraLite
{
namespace Definitions
{
Glove::Glove(const GloveInfo& info, GloveRaw* raw)
    : m_Info(info), m_Raw(raw), m_GeneratedTime(Time::GetPreciseSystemTime())
{
}

Glove Glove::CreateEmpty()
{
    return Glove(GloveInfo(), nullptr);
}

Glove::Glove(const Glove& other)
    : m_Info(other.m_Info),
      m_Raw(other.m_Raw ? other.m_Raw->Clone() : nullptr),
      m_GeneratedTime(other.m_GeneratedTime),
      m_LastFrameTime(other.m_LastFrameTime)
{
}

Glove& Glove::operator=(const Glove& other)
{
    if (this != &other)
    {
        // Clone first so that a failing copy leaves this glove unchanged.
        std::unique_ptr<GloveRaw> raw(other.m_Raw ? other.m_Raw->Clone() : nullptr);
        m_Info = other.m_Info;
        m_Raw = std::move(raw);
        m_GeneratedTime = other.m_GeneratedTime;
        m_LastFrameTime = other.m_LastFrameTime;
    }
    return *this;
}

void Glove::SetRaw(GloveRaw* raw) noexcept
{
    if (raw != m_Raw.get())
    {
        m_Raw.reset(raw);
    }
}
} // namespace Definitions
} // namespace HubraLite
