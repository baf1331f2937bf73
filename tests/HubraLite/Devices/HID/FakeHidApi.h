/*
 * Stands in for the HID library in tests: a test scripts devices by path, the code under test
 * drives them through the HidApi interface, and the test then reads back what was sent, opened and
 * closed. A handle holds only its path, and operations on it look the device up again in one
 * shared map, so a change to the script takes effect on handles already open. One mutex guards the
 * map and the counters. Reads block on a shared condition variable until a report is pushed, or
 * until their time-out or the global read limit ends them.
 */
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HubraLite/Devices/HID/HidApi.h"

// The fake's handle: the device it opened.
struct HubraLite::Devices::HID::HidHandle
{
    std::string path;
};

namespace KalvoTest
{
// A HID library of scripted devices: paths, descriptors, product ids and
// serial numbers, feature responses by report id, a queue of input reports,
// and every feature report and write sent.
//
// Threads: every member is guarded by m_Mutex; reads wait on m_Input.
class FakeHidApi final : public HubraLite::Devices::HID::HidApi
{
public:
    using Bytes = std::vector<uint8_t>;
    using HidHandle = HubraLite::Devices::HID::HidHandle;

    // Both the script a test sets and the log of what happened to the device. It holds plain
    // values, so Get can return a full snapshot.
    struct Device
    {
        Bytes descriptor;
        uint16_t productID = 0;
        std::wstring serial;
        // Responses with the report id as byte 0.
        std::map<uint8_t, Bytes> features;
        // Answers for GetInputReport, keyed by report id and not used up by being read.
        // ReadTimeout takes from inputQueue instead.
        std::map<uint8_t, Bytes> inputs;
        // When false, Enumerate leaves the device out, but OpenPath still opens it by path.
        bool enumerated = true;
        bool openFails = false;
        // The error number a failing open reports.
        int openError = 0;
        // Affects SendFeatureReport only; Write succeeds regardless.
        bool sendFails = false;
        // The report descriptor cannot be read (the device opens but cannot
        // be identified).
        bool descriptorFails = false;
        // Every read fails at once.
        bool readFails = false;
        int failedReads = 0;
        std::deque<Bytes> inputQueue;
        std::vector<Bytes> sentFeatures;
        std::vector<Bytes> writes;
        int opens = 0;
        // Opens tried, failed ones included.
        int openAttempts = 0;
        int closes = 0;
        // The enumeration number of the open that succeeded last.
        int openedAtEnumeration = -1;
        // Number of the enumeration that began the device's current unbroken run of being listed,
        // or -1 while it is not listed.
        int firstEnumerated = -1;
    };

    // Handles are freed here and not in Close, so a handle pointer stays readable after closing,
    // until the fake itself is destroyed.
    ~FakeHidApi() override
    {
        for (auto& entry : m_Handles)
        {
            delete entry;
        }
    }

    void Add(const std::string& path, Device device)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Adding a known path replaces its script, its queue and its counters alike.
        m_Devices[path] = std::move(device);
    }
    void SetEnumerated(const std::string& path, bool enumerated)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Here and in the other setters operator[] creates a default device for an unknown path,
        // and such a device is listed by Enumerate from then on.
        m_Devices[path].enumerated = enumerated;
    }
    void SetFeature(const std::string& path, const Bytes& response)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The response's first byte is its key, so {5, 1, 2} answers requests for report 5. An
        // empty response throws from at().
        m_Devices[path].features[response.at(0)] = response;
    }
    void SetOpenFails(const std::string& path, bool fails, int error)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Devices[path].openFails = fails;
        m_Devices[path].openError = error;
    }
    void SetReadFails(const std::string& path, bool fails)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Takes effect on the next read. A read already waiting is not woken, as ReadTimeout
        // checks the flag only on entry.
        m_Devices[path].readFails = fails;
    }
    void SetDescriptorFails(const std::string& path, bool fails)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Devices[path].descriptorFails = fails;
    }
    // From now on no read waits longer than this (those waiting end at once
    // when it is shorter than what they waited so far); negative: no limit.
    void SetReadTimeLimit(int milliseconds)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_ReadTimeLimit = milliseconds;
        }
        // Waiting reads must wake to work out their deadline again; otherwise they would sleep on
        // until the old one.
        m_Input.notify_all();
    }
    // Reads waiting for a report now.
    int WaitingReads()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_WaitingReads;
    }
    // Reads begun so far (failing ones not counted).
    int ReadsBegun()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_ReadsBegun;
    }
    // Reads that ended at their time-out without a report.
    int ReadsTimedOut()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_ReadsTimedOut;
    }
    void SetSendFails(const std::string& path, bool fails)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Devices[path].sendFails = fails;
    }
    void PushInput(const std::string& path, const Bytes& report)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Devices[path].inputQueue.push_back(report);
        }
        // All waiters share one condition variable, so notify_one could wake a read of another
        // device and leave the right one asleep.
        m_Input.notify_all();
    }
    // A copy of the device's state.
    Device Get(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Devices[path];
    }
    int OpenHandles()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_OpenHandles;
    }
    int Enumerations()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Enumerations;
    }

    int Init() override { return 0; }

    std::vector<std::string> Enumerate(uint16_t /*vendorID*/) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Counted before the loop, so the first enumeration has number 1 and devices are stamped
        // with the current one.
        ++m_Enumerations;
        std::vector<std::string> paths;
        for (auto& [path, device] : m_Devices)
        {
            if (device.enumerated)
            {
                // Only the first listing of a run is stamped. A device listed in enumeration 1,
                // hidden in 2 and listed again in 3 and 4 ends with 3.
                if (device.firstEnumerated < 0)
                {
                    device.firstEnumerated = m_Enumerations;
                }
                paths.push_back(path);
            }
            else
            {
                device.firstEnumerated = -1;
            }
        }
        return paths;
    }

    HidHandle* OpenPath(const std::string& path, int& error) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto found = m_Devices.find(path);
        error = 0;
        if (found == m_Devices.end())
        {
            error = ENOENT;
            return nullptr;
        }
        // Counted ahead of the failure check, so openAttempts minus opens is the number of
        // scripted failures. An unknown path has returned ENOENT by now and is not counted.
        ++found->second.openAttempts;
        if (found->second.openFails)
        {
            error = found->second.openError;
            return nullptr;
        }
        ++found->second.opens;
        found->second.openedAtEnumeration = m_Enumerations;
        ++m_OpenHandles;
        // Every open gets its own handle, even for the same path, while the device state and its
        // input queue are shared between them.
        m_Handles.push_back(new HidHandle{path});
        return m_Handles.back();
    }

    void Close(HidHandle* handle) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Devices[handle->path].closes;
        --m_OpenHandles;
    }

    int GetReportDescriptor(HidHandle* handle, unsigned char* buffer, size_t size) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Devices[handle->path].descriptorFails)
        {
            return -1;
        }
        const Bytes& descriptor = m_Devices[handle->path].descriptor;
        // A longer descriptor is cut to the buffer, and the return value is the number of bytes
        // copied.
        const size_t copied = std::min(size, descriptor.size());
        std::copy(descriptor.begin(), descriptor.begin() + static_cast<long>(copied), buffer);
        return static_cast<int>(copied);
    }

    bool GetDeviceInfo(HidHandle* handle, DeviceInfo& info) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const Device& device = m_Devices[handle->path];
        info.productID = device.productID;
        info.serialNumber = device.serial;
        return true;
    }

    int GetFeatureReport(HidHandle* handle, unsigned char* buffer, size_t length) override
    {
        // The path is read without the lock, which Respond takes itself; the mutex is not
        // recursive, so it must not be held here.
        return Respond(handle->path, true, buffer, length);
    }

    int GetInputReport(HidHandle* handle, unsigned char* buffer, size_t length) override
    {
        return Respond(handle->path, false, buffer, length);
    }

    int SendFeatureReport(HidHandle* handle, const unsigned char* data, size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Device& device = m_Devices[handle->path];
        if (device.sendFails)
        {
            return -1;
        }
        // Logged only when the send succeeds, with all bytes as passed in.
        device.sentFeatures.emplace_back(data, data + length);
        return static_cast<int>(length);
    }

    int Write(HidHandle* handle, const unsigned char* data, size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Devices[handle->path].writes.emplace_back(data, data + length);
        return static_cast<int>(length);
    }

    int ReadTimeout(HidHandle* handle, unsigned char* buffer, size_t length, int milliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // This reference is kept across the wait, during which the lock is released. References
        // into a std::map survive insertions, and devices are never erased.
        Device& device = m_Devices[handle->path];
        if (device.readFails)
        {
            ++device.failedReads;
            return -1;
        }
        const auto start = std::chrono::steady_clock::now();
        // Worked out anew at each use, because the limit may change during the wait. For a read of
        // 1000 ms, setting a limit of 50 after 200 ms puts the deadline at start + 50, already
        // past, so the read ends at once.
        const auto limit = [&] {
            return start + std::chrono::milliseconds(m_ReadTimeLimit >= 0 ? std::min(m_ReadTimeLimit, milliseconds)
                                                                          : milliseconds);
        };
        ++m_WaitingReads;
        ++m_ReadsBegun;
        // Waking up proves nothing: the report may be for another device, or only the limit
        // changed. With a time-out of 0 the loop never waits, and a queued report is still
        // returned.
        while (device.inputQueue.empty() && std::chrono::steady_clock::now() < limit())
        {
            m_Input.wait_until(lock, limit());
        }
        --m_WaitingReads;
        // The queue decides and not the clock, so a report that arrives just at the deadline is
        // delivered. The result 0 means time-out, while -1 above means failure.
        if (device.inputQueue.empty())
        {
            ++m_ReadsTimedOut;
            return 0;
        }
        const Bytes report = device.inputQueue.front();
        // The whole report leaves the queue even if the buffer is shorter: reading a 64-byte
        // report with length 32 returns 32 and drops the rest.
        device.inputQueue.pop_front();
        const size_t copied = std::min(length, report.size());
        std::copy(report.begin(), report.begin() + static_cast<long>(copied), buffer);
        return static_cast<int>(copied);
    }

    int SetNonblocking(HidHandle* /*handle*/, int /*nonblocking*/) override { return 0; }
    std::string Error(HidHandle* /*handle*/) override { return "fake error"; }

private:
    int Respond(const std::string& path, bool feature, unsigned char* buffer, size_t length)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Device& device = m_Devices[path];
        const std::map<uint8_t, Bytes>& responses = feature ? device.features : device.inputs;
        // The caller puts the wanted report id in buffer[0], so the buffer needs at least one
        // byte. On success the response overwrites it from that byte on; for an unknown id the
        // buffer stays as it was and the result is -1.
        const auto found = responses.find(buffer[0]);
        if (found == responses.end())
        {
            return -1;
        }
        const size_t copied = std::min(length, found->second.size());
        std::copy(found->second.begin(), found->second.begin() + static_cast<long>(copied), buffer);
        return static_cast<int>(copied);
    }

    std::mutex m_Mutex;
    std::condition_variable m_Input;
    std::map<std::string, Device> m_Devices;
    // Every handle ever made, closed ones included, which is why open handles are counted
    // separately.
    std::vector<HidHandle*> m_Handles;
    int m_OpenHandles = 0;
    int m_Enumerations = 0;
    int m_ReadTimeLimit = -1;
    int m_WaitingReads = 0;
    int m_ReadsBegun = 0;
    int m_ReadsTimedOut = 0;
};
} // namespace KalvoTest
