#include "HubraLite/Brotocol/BrotoReadNotes.h"

#include <string_view>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Brotocol
{
namespace
{
// The notes the calling thread collects now, if any.
thread_local BrotoReadNotes* t_Notes = nullptr;
} // namespace

BrotoReadNotes::BrotoReadNotes() : m_Outer(t_Notes)
{
    t_Notes = this;
}

BrotoReadNotes::~BrotoReadNotes()
{
    t_Notes = m_Outer;
}

void BrotoReadNotes::NoteTimecodeGloveTime()
{
    if (t_Notes != nullptr)
    {
        ++t_Notes->m_TimecodeGloveTimes;
        return;
    }
    KalvoSDK::Log::Error(s_TimecodeTag, std::string_view(s_TimecodeText));
}
} // namespace Brotocol
} // namespace HubraLite
