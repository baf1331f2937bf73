#pragma once

// Report descriptors and report bodies of the HID gloves and dongles the
// tests and the fuzz targets use, written item by item.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace KalvoTest
{
namespace Hid
{
inline void Append(std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> items)
{
    bytes.insert(bytes.end(), items);
}

// A feature item of count values of size bits in a nested collection of its
// own (the layout the text and entry fields use).
inline void NestedField(std::vector<uint8_t>& bytes, uint8_t mainItem, uint8_t size, uint8_t count)
{
    Append(bytes, {0xA1, 0x02, 0x75, size, 0x95, count, mainItem, 0x02, 0xC0});
}

// A glove: report 1 flex (a 1-byte leading field, then 10 values of 16 bits
// with logical 341..3753 and physical 0..1), report 2 IMU (a 1-byte leading
// field, then a nested collection of six quaternions of 16-bit values, usages
// Qx..Qw, logical -32768..32767, physical -1..1), report 3 vibration output,
// report 4 device info (feature: 1, 2 and 4 bytes), report 7 version info
// (four 64-byte texts and a byte, each in its nested collection), report 8
// battery.
inline std::vector<uint8_t> GloveDescriptor()
{
    std::vector<uint8_t> d;
    Append(d, {0xA1, 0x01});
    Append(d, {0x85, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02});
    Append(d, {0x16, 0x55, 0x01, 0x26, 0xA9, 0x0E, 0x35, 0x00, 0x45, 0x01, 0x75, 0x10, 0x95, 0x0A, 0x81, 0x02});
    Append(d, {0x85, 0x02, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02});
    Append(d, {0xA1, 0x00, 0x16, 0x00, 0x80, 0x26, 0xFF, 0x7F, 0x35, 0xFF, 0x45, 0x01, 0x19, 0x49, 0x29, 0x4C});
    Append(d, {0x75, 0x10, 0x95, 0x04});
    for (int i = 0; i < 6; ++i)
    {
        Append(d, {0x81, 0x02});
    }
    Append(d, {0xC0});
    Append(d, {0x85, 0x03, 0x75, 0x08, 0x95, 0x05, 0x91, 0x02});
    Append(d, {0x85, 0x04, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02, 0x75, 0x10, 0xB1, 0x02, 0x75, 0x20, 0xB1, 0x02});
    Append(d, {0x85, 0x07});
    for (int k = 0; k < 4; ++k)
    {
        NestedField(d, 0xB1, 8, 64);
    }
    NestedField(d, 0xB1, 8, 1);
    Append(d, {0x85, 0x08, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02});
    Append(d, {0xC0});
    return d;
}

// A dongle (Generic Desktop page, usage 0x0D): report 1 version info (two
// 64-byte texts and a byte), report 3 paired gloves (two 12-byte entries),
// report 4 device list (eight 12-byte entries, input items).
inline std::vector<uint8_t> DongleDescriptor()
{
    std::vector<uint8_t> d;
    Append(d, {0x05, 0x01, 0x09, 0x0D, 0xA1, 0x01});
    Append(d, {0x85, 0x01});
    NestedField(d, 0xB1, 8, 64);
    NestedField(d, 0xB1, 8, 64);
    NestedField(d, 0xB1, 8, 1);
    Append(d, {0x85, 0x03});
    for (int e = 0; e < 2; ++e)
    {
        NestedField(d, 0xB1, 16, 1);
        Append(d, {0x75, 0x20, 0x95, 0x01, 0xB1, 0x02, 0x75, 0x08, 0x95, 0x06, 0xB1, 0x02});
    }
    Append(d, {0x85, 0x04});
    for (int i = 0; i < 8; ++i)
    {
        NestedField(d, 0x81, 16, 1);
        Append(d, {0x75, 0x20, 0x95, 0x01, 0x81, 0x02, 0x75, 0x08, 0x95, 0x06, 0x81, 0x02});
    }
    Append(d, {0xC0});
    return d;
}

inline void AppendLE(std::vector<uint8_t>& bytes, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
    {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Glove device info body (after the report id).
inline std::vector<uint8_t> DeviceInfoBody(uint16_t productID, uint32_t id)
{
    std::vector<uint8_t> body{0};
    AppendLE(body, productID, 2);
    AppendLE(body, id, 4);
    return body;
}

// One 12-byte glove entry of the paired gloves and device list reports.
inline std::vector<uint8_t> Entry(uint16_t productID, uint32_t id, uint8_t opaque = 0xA0)
{
    std::vector<uint8_t> entry;
    AppendLE(entry, productID, 2);
    AppendLE(entry, id, 4);
    for (uint8_t i = 0; i < 6; ++i)
    {
        entry.push_back(static_cast<uint8_t>(opaque + i));
    }
    return entry;
}

// Flex body: the leading byte, then the raw values.
inline std::vector<uint8_t> FlexBody(const std::vector<uint16_t>& raw)
{
    std::vector<uint8_t> body{0};
    for (const uint16_t value : raw)
    {
        AppendLE(body, value, 2);
    }
    return body;
}

// A glove version text field: UTF-16LE, zero-padded to 64 bytes.
inline void AppendText16(std::vector<uint8_t>& bytes, const std::u16string& text)
{
    for (size_t i = 0; i < 32; ++i)
    {
        AppendLE(bytes, i < text.size() ? text[i] : 0, 2);
    }
}
} // namespace Hid
} // namespace KalvoTest
