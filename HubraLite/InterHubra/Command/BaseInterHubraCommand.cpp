/*
 * Hands out the command family's type ids from one table filled on first use, and guards a
 * command's response text with m_ResponseMutex so that running and waiting threads can exchange
 * it.
 */
#include "HubraLite/InterHubra/Command/BaseInterHubraCommand.h"

#include <array>
#include <utility>

#include "linux/Lock.h"

namespace HubraLite
{
namespace InterHubra
{
namespace Command
{
namespace
{
constexpr size_t s_KindCount = static_cast<size_t>(InterHubraCommandKind::Count);

std::array<uint32_t, s_KindCount> DrawFamilyTypeIDs()
{
    std::array<uint32_t, s_KindCount> ids{};
    for (uint32_t& id : ids)
    {
        id = ICommand::GenerateNewTypeID();
    }
    return ids;
}
} // namespace

uint32_t InterHubraCommandTypeID(InterHubraCommandKind kind)
{
    // A function-local static is filled once, even when several threads or static initialisers ask
    // for it first.
    static const std::array<uint32_t, s_KindCount> s_IDs = DrawFamilyTypeIDs();
    const auto index = static_cast<size_t>(kind);
    // 0 marks a kind out of range, such as Count, since GenerateNewTypeID starts at 1.
    return index < s_KindCount ? s_IDs[index] : 0;
}

void BaseInterHubraCommand::SetMessageResponse(std::string response)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ResponseMutex);
    m_MessageResponse = std::move(response);
}

std::string BaseInterHubraCommand::GetMessageResponse() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ResponseMutex);
    return m_MessageResponse;
}
} // namespace Command
} // namespace InterHubra
} // namespace HubraLite
