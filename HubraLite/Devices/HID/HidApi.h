#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace HubraLite
{
namespace Devices
{
namespace HID
{
// An open HID device of a HidApi (opaque; each table knows its own).
struct HidHandle;

// The HID library calls the HID bridge and its devices make, as a table that
// tests replace with a fake. The production table is the system's hidapi
// (hidraw backend); it reads report descriptors from the hidraw node.
//
// Threads: every call may come from any thread (the bridge's update thread,
// a device's input thread, the device service thread); one handle is used by
// at most one reader and one writer at a time, as hidapi allows. The
// implementations guard their own state.
class HidApi
{
public:
    struct DeviceInfo
    {
        uint16_t productID = 0;
        std::wstring serialNumber;
    };

    virtual ~HidApi() = default;

    // 0 on success.
    virtual int Init() = 0;
    // The paths of the vendor's HID interfaces (every product).
    virtual std::vector<std::string> Enumerate(uint16_t vendorID) = 0;
    // Null when the device cannot be opened; error then holds the system's
    // error number (0 when the library does not tell).
    virtual HidHandle* OpenPath(const std::string& path, int& error) = 0;
    virtual void Close(HidHandle* handle) = 0;
    // The report descriptor's length, or negative on failure.
    virtual int GetReportDescriptor(HidHandle* handle, unsigned char* buffer, size_t size) = 0;
    // False when the library cannot tell.
    virtual bool GetDeviceInfo(HidHandle* handle, DeviceInfo& info) = 0;
    // Byte 0 of the buffer holds the report id; negative on failure.
    virtual int GetFeatureReport(HidHandle* handle, unsigned char* buffer, size_t length) = 0;
    virtual int GetInputReport(HidHandle* handle, unsigned char* buffer, size_t length) = 0;
    virtual int SendFeatureReport(HidHandle* handle, const unsigned char* data, size_t length) = 0;
    virtual int Write(HidHandle* handle, const unsigned char* data, size_t length) = 0;
    // Bytes read, 0 after the time-out, negative on failure.
    virtual int ReadTimeout(HidHandle* handle, unsigned char* buffer, size_t length, int milliseconds) = 0;
    virtual int SetNonblocking(HidHandle* handle, int nonblocking) = 0;
    // The library's last error text for the handle (or of the library).
    virtual std::string Error(HidHandle* handle) = 0;

    // The process's production table over the system's hidapi.
    static HidApi& System();
};
} // namespace HID
} // namespace Devices
} // namespace HubraLite
