/*
 * Guards the held recording frame with one mutex, so a reader copies a whole frame while another
 * thread may be replacing it.
 */
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"

#include <utility>

#include "linux/Lock.h"

namespace HubraLite
{
namespace InterHubra
{
namespace Command
{
void GetNextInterHubraRecordingFrame::SetFrameData(std::unique_ptr<Brotocol::InterHubraStreamMessage> frame)
{
    // Declared before the lock and so destroyed after it: the old frame is freed once the mutex is
    // released.
    std::unique_ptr<Brotocol::InterHubraStreamMessage> previous;
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_FrameMutex);
    previous = std::move(m_Frame);
    m_Frame = std::move(frame);
}

std::unique_ptr<Brotocol::InterHubraStreamMessage> GetNextInterHubraRecordingFrame::GetFrameData() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_FrameMutex);
    return m_Frame ? std::make_unique<Brotocol::InterHubraStreamMessage>(*m_Frame) : nullptr;
}
} // namespace Command
} // namespace InterHubra
} // namespace HubraLite
