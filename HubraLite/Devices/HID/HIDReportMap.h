// The parsed report descriptor of a glove or dongle: its collections,
// reports and items (HIDReportMap and the records it holds), and the value
// scaling by an item's ranges.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "HubraLite/ByteStream.h"

namespace HubraLite
{
namespace Devices
{
namespace HID
{
class HIDReportCollection;

// One Input, Output or Feature item with the item state in force when it was
// read (a snapshot: later items do not change it).
//
// Plain value; no lock.
struct HIDReportIO
{
    uint32_t data = 0;
    uint8_t usagePage = 0;
    uint16_t usage = 0;
    uint16_t usageMinimum = 0;
    uint16_t usageMaximum = 0;
    int32_t logicalMinimum = 0;
    int32_t logicalMaximum = 0;
    int32_t physicalMinimum = 0;
    int32_t physicalMaximum = 0;
    uint16_t reportCount = 0;
    uint8_t reportSize = 0;

    HIDReportIO() = default;

    // Report count times whole bytes per value (the remainder bits of a size
    // that is not a multiple of 8 are dropped).
    uint32_t GetByteSize() const { return static_cast<uint32_t>(reportCount) * (reportSize / 8u); }
};

// One report id inside a collection, with its items and the collections
// nested while it was in force. Owns everything it lists.
//
// Built and filled by one parse on one thread, read afterwards; no lock.
class HIDReport
{
public:
    explicit HIDReport(unsigned char id) : m_ID(id) {}
    ~HIDReport();

    HIDReport(const HIDReport&) = delete;
    HIDReport& operator=(const HIDReport&) = delete;

    unsigned char GetID() const { return m_ID; }
    const std::vector<HIDReportIO>& GetInputs() const { return m_Inputs; }
    const std::vector<HIDReportIO>& GetOutputs() const { return m_Outputs; }
    const std::vector<HIDReportIO>& GetFeatures() const { return m_Features; }
    const std::vector<std::unique_ptr<HIDReportCollection>>& GetCollections() const { return m_Collections; }

    std::vector<HIDReportIO>& Inputs() { return m_Inputs; }
    std::vector<HIDReportIO>& Outputs() { return m_Outputs; }
    std::vector<HIDReportIO>& Features() { return m_Features; }
    std::vector<std::unique_ptr<HIDReportCollection>>& Collections() { return m_Collections; }

    // The first report of the index-th nested collection, or null.
    const HIDReport* GetNestedReport(size_t collectionIndex) const;

private:
    unsigned char m_ID;
    std::vector<HIDReportIO> m_Inputs;
    std::vector<HIDReportIO> m_Outputs;
    std::vector<HIDReportIO> m_Features;
    std::vector<std::unique_ptr<HIDReportCollection>> m_Collections;
};

// One Collection item: its type byte and its reports in order of first use.
//
// Built and filled by one parse on one thread, read afterwards; no lock.
class HIDReportCollection
{
public:
    // Collections nested deeper than this fail the parse: a descriptor comes
    // from a device, and the parse recurses once per level.
    static constexpr int s_MaxNesting = 16;

    explicit HIDReportCollection(unsigned char type) : m_Type(type) {}

    HIDReportCollection(const HIDReportCollection&) = delete;
    HIDReportCollection& operator=(const HIDReportCollection&) = delete;

    // Parses the body up to and including End Collection; the state and the
    // report id are shared with the enclosing parse.
    bool Parse(ByteStream& stream, HIDReportIO& state, unsigned char& reportID);

    // The first report with the id, appended when there is none.
    HIDReport* GetOrCreateReport(unsigned char id);

    unsigned char GetType() const { return m_Type; }
    const std::vector<std::unique_ptr<HIDReport>>& GetReports() const { return m_Reports; }

private:
    bool ParseAtDepth(ByteStream& stream, HIDReportIO& state, unsigned char& reportID, int depth);

    unsigned char m_Type;
    std::vector<std::unique_ptr<HIDReport>> m_Reports;
};

// A parsed report descriptor of a glove or dongle. Accepts the small item set
// these devices use and fails on anything else.
//
// Built by its owner, filled by one Parse and read afterwards; no lock (the
// owner replaces it only while nothing reads it).
class HIDReportMap
{
public:
    HIDReportMap() = default;

    HIDReportMap(const HIDReportMap&) = delete;
    HIDReportMap& operator=(const HIDReportMap&) = delete;

    // From the read position to the end; an empty stream gives an empty map.
    // False with one log line (tag "Parse") on an unexpected or cut item; what
    // was built before stays.
    bool Parse(ByteStream& stream);

    const std::vector<std::unique_ptr<HIDReportCollection>>& GetCollections() const { return m_Collections; }
    uint8_t GetUsagePage() const { return m_UsagePage; }
    uint8_t GetUsage() const { return m_Usage; }

private:
    std::vector<std::unique_ptr<HIDReportCollection>> m_Collections;
    // VR Controls page, Glove usage: a descriptor naming no usage is a glove.
    uint8_t m_UsagePage = 3;
    uint8_t m_Usage = 4;
};

// Value scaling by an item's ranges. Degenerate ranges never divide by zero:
// without a physical range RemapToFloat gives the logical value itself, and a
// report size of 0 gives the minimum (logical for RemapData, physical for
// RemapPhysicalData).
float RemapToFloat(const HIDReportIO* item, long value);
long RemapData(const HIDReportIO* item, long value);
float RemapPhysicalData(const HIDReportIO* item, int value);
} // namespace HID
} // namespace Devices
} // namespace HubraLite
