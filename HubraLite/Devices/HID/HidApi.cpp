/*
 * Implements the HidApi table on top of hidapi and the Linux hidraw node. A handle is hidapi's own
 * device pointer under another type, so calls about an open device cast it back and forward to the
 * library. Opening a device also records its path, closing it removes the record, and the
 * descriptor read in between uses that path to open the node a second time. Library-wide calls and
 * the path table have separate locks, which are never held together.
 */
#include "HubraLite/Devices/HID/HidApi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <hidapi/hidapi.h>

#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
namespace HID
{
namespace
{
// Undoes the cast made in OpenPath; HidHandle has no definition here and is never dereferenced.
hid_device* Native(HidHandle* handle)
{
    return reinterpret_cast<hid_device*>(handle);
}

// Null gives an empty string, and a character outside ASCII becomes '?'. The unsigned cast makes a
// negative wchar_t a large number, so it fails the ASCII test too.
std::string Narrow(const wchar_t* text)
{
    std::string result;
    for (; text != nullptr && *text != L'\0'; ++text)
    {
        result += static_cast<unsigned>(*text) < 0x80 ? static_cast<char>(*text) : '?';
    }
    return result;
}

// hidapi 0.13 (hidraw) keeps the path of an open device to itself; the table
// remembers it so that the descriptor can be read from the hidraw node.
//
// Threads: the table is guarded by m_Mutex. hidapi's calls that are not about
// one open device (initialisation, enumeration, opening) share its global
// state, the last error text among it: m_GlobalMutex serialises them for the
// bridges of all device services in the process.
class SystemHidApi final : public HidApi
{
public:
    int Init() override
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GlobalMutex);
        return hid_init();
    }

    std::vector<std::string> Enumerate(uint16_t vendorID) override
    {
        std::vector<std::string> paths;
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GlobalMutex);
        // Product id 0 is hidapi's wildcard.
        hid_device_info* devices = hid_enumerate(vendorID, 0);
        for (hid_device_info* device = devices; device != nullptr; device = device->next)
        {
            if (device->path != nullptr)
            {
                // The path is copied because hid_free_enumeration releases the list and its
                // strings below. An empty list arrives as null, which both the loop and the free
                // accept.
                paths.emplace_back(device->path);
            }
        }
        hid_free_enumeration(devices);
        return paths;
    }

    HidHandle* OpenPath(const std::string& path, int& error) override
    {
        hid_device* device = nullptr;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GlobalMutex);
            // errno is cleared first so that a failure which does not set it reports 0, not the
            // leftover of some earlier call.
            errno = 0;
            device = hid_open_path(path.c_str());
            // The hidraw backend fails with open()'s error number.
            error = errno;
        }
        if (device == nullptr)
        {
            return nullptr;
        }
        // A successful open can still leave errno set by a step on the way, so the caller's value
        // is cleared.
        error = 0;
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        m_Paths.emplace_back(device, path);
        return reinterpret_cast<HidHandle*>(device);
    }

    void Close(HidHandle* handle) override
    {
        {
            // The entry goes before the device is closed. Once hid_close frees the device, another
            // thread's open may get the same address, and a later erase could then remove the new
            // device's path.
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
            for (auto it = m_Paths.begin(); it != m_Paths.end(); ++it)
            {
                if (it->first == Native(handle))
                {
                    m_Paths.erase(it);
                    break;
                }
            }
        }
        hid_close(Native(handle));
    }

    int GetReportDescriptor(HidHandle* handle, unsigned char* buffer, size_t size) override
    {
        // The path is copied out under the lock so that the open and the ioctls below run without
        // holding up other devices.
        std::string path;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
            for (const auto& entry : m_Paths)
            {
                if (entry.first == Native(handle))
                {
                    path = entry.second;
                }
            }
        }
        // The handle is not in the table, because it was not opened here or has been closed.
        if (path.empty())
        {
            return -1;
        }
        // This descriptor is separate from the one hidapi holds and lives only for this call.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
        {
            return -1;
        }
        int length = 0;
        int result = -1;
        if (::ioctl(fd, HIDIOCGRDESCSIZE, &length) == 0 && length >= 0)
        {
            hidraw_report_descriptor descriptor{};
            // HIDIOCGRDESC reads the wanted length from size, so it must be filled in beforehand;
            // the cap keeps it within the fixed value array.
            descriptor.size = static_cast<uint32_t>(std::min(length, HID_MAX_DESCRIPTOR_SIZE));
            if (::ioctl(fd, HIDIOCGRDESC, &descriptor) == 0)
            {
                // The result is the number of bytes copied, not the descriptor's full length: 300
                // bytes read into a buffer of 256 return 256.
                const size_t copied = std::min(static_cast<size_t>(descriptor.size), size);
                std::memcpy(buffer, descriptor.value, copied);
                result = static_cast<int>(copied);
            }
        }
        ::close(fd);
        return result;
    }

    bool GetDeviceInfo(HidHandle* handle, DeviceInfo& info) override
    {
        // The returned structure belongs to the open device and must not be freed here, unlike the
        // list in Enumerate.
        hid_device_info* device = hid_get_device_info(Native(handle));
        if (device == nullptr)
        {
            return false;
        }
        info.productID = device->product_id;
        // Assigning a null pointer to a wstring is undefined, so a device without a serial number
        // gets an empty one.
        info.serialNumber = device->serial_number != nullptr ? device->serial_number : L"";
        return true;
    }

    int GetFeatureReport(HidHandle* handle, unsigned char* buffer, size_t length) override
    {
        return hid_get_feature_report(Native(handle), buffer, length);
    }

    int GetInputReport(HidHandle* handle, unsigned char* buffer, size_t length) override
    {
        return hid_get_input_report(Native(handle), buffer, length);
    }

    int SendFeatureReport(HidHandle* handle, const unsigned char* data, size_t length) override
    {
        return hid_send_feature_report(Native(handle), data, length);
    }

    int Write(HidHandle* handle, const unsigned char* data, size_t length) override
    {
        return hid_write(Native(handle), data, length);
    }

    int ReadTimeout(HidHandle* handle, unsigned char* buffer, size_t length, int milliseconds) override
    {
        return hid_read_timeout(Native(handle), buffer, length, milliseconds);
    }

    int SetNonblocking(HidHandle* handle, int nonblocking) override
    {
        return hid_set_nonblocking(Native(handle), nonblocking);
    }

    // hidapi owns the returned text and may replace it on a later call, so the caller gets a copy.
    std::string Error(HidHandle* handle) override { return Narrow(hid_error(Native(handle))); }

private:
    KalvoSDK::Mutex m_GlobalMutex;
    KalvoSDK::Mutex m_Mutex;
    // Holds one entry per open handle, from a successful OpenPath until Close.
    std::vector<std::pair<hid_device*, std::string>> m_Paths;
};
} // namespace

// All callers share one instance, and with it the locks and the path table. The first call creates
// it, and the language makes that initialisation thread-safe.
HidApi& HidApi::System()
{
    // Never destroyed: a thread the process leaves running at its end may
    // still be in a call.
    static SystemHidApi* const s_System = new SystemHidApi();
    return *s_System;
}
} // namespace HID
} // namespace Devices
} // namespace HubraLite
