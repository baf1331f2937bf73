#pragma once

#include <memory>
#include <vector>

#include "Embedded/LibraryCode/UsbBackend.h"
#include "linux/Lock.h"

// What the manager shares with its dongles: the USB backend, and a place for
// objects libusb may still use (a transfer whose cancel was never confirmed,
// its buffer, the handle it belongs to) until the events thread has stopped.
// Threads: any; `m_keptLock` guards the kept list.
class UsbSession
{
public:
    explicit UsbSession(std::shared_ptr<IUsbBackend> usb) : backend(std::move(usb)) {}

    // Keeps the object alive until releaseKept; freed in the order given.
    void keepUntilEventsStop(std::shared_ptr<void> item)
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_keptLock);
        m_kept.push_back(std::move(item));
    }
    // Frees everything kept; only once no thread handles libusb events.
    void releaseKept()
    {
        std::vector<std::shared_ptr<void>> kept;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_keptLock);
            kept.swap(m_kept);
        }
        for (auto& item : kept)
            item.reset();
    }
    size_t keptCount()
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_keptLock);
        return m_kept.size();
    }

    const std::shared_ptr<IUsbBackend> backend;

private:
    KalvoSDK::Mutex m_keptLock;
    std::vector<std::shared_ptr<void>> m_kept;
};
