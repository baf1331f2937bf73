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
        // A sample of the same class is copied into the one held (a glove
        // copied over every frame then costs no allocation); any other is
        // cloned first, so that a failing copy leaves this glove unchanged.
        if (m_Raw == nullptr || other.m_Raw == nullptr || !m_Raw->AssignFrom(*other.m_Raw))
        {
            std::unique_ptr<GloveRaw> raw(other.m_Raw ? other.m_Raw->Clone() : nullptr);
            m_Raw = std::move(raw);
        }
        m_Info = other.m_Info;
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
