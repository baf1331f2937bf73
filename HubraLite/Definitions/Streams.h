#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/ErgonomicsDataType.h"
#include "HubraLite/Definitions/ErgonomicsValues.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Definitions/Transform.h"

namespace HubraLite
{
namespace Definitions
{
class Glove;

// The joint angles (degrees) of one glove or one user in one tick.
//
// Plain data without locks: filled by the producer of its stream, then only
// read (see RecordStream).
class ErgonomicsData
{
public:
    ErgonomicsData(uint32_t id, bool isUserID) noexcept : m_ID(id), m_IsUserID(isUserID) {}
    ErgonomicsData(const ErgonomicsData&) = default;
    ErgonomicsData& operator=(const ErgonomicsData&) = default;

    uint32_t GetID() const noexcept { return m_ID; }
    // True when the id is a user id, false when it is a glove id.
    bool IsUserID() const noexcept { return m_IsUserID; }
    const ErgonomicsValues& GetData() const noexcept { return m_Data; }

    // Inserts the value or overwrites the one already there; false (nothing
    // kept) for a type outside the enumeration. Values added in ascending type
    // order go straight to the end without a search.
    bool AddData(ErgonomicsDataType type, float value) noexcept { return m_Data.Set(type, value); }
    // Erases the type's entry; nothing happens when there is none.
    void RemoveData(ErgonomicsDataType type) noexcept { m_Data.Erase(type); }

private:
    uint32_t m_ID;
    bool m_IsUserID;
    ErgonomicsValues m_Data;
};

// The gesture probabilities of one glove or one user in one tick, by gesture
// id.
//
// Plain data without locks (see ErgonomicsData).
class GestureProbabilities
{
public:
    GestureProbabilities(uint32_t id, bool isUserID) noexcept : m_ID(id), m_IsUserID(isUserID) {}

    uint32_t GetID() const noexcept { return m_ID; }
    bool IsUserID() const noexcept { return m_IsUserID; }
    const std::map<uint32_t, float>& GetData() const noexcept { return m_Data; }

    // Inserts the probability or overwrites the one already there.
    void AddData(uint32_t gestureID, float probability) { m_Data[gestureID] = probability; }

private:
    uint32_t m_ID;
    bool m_IsUserID;
    std::map<uint32_t, float> m_Data;
};

// Per glove: the fingertip end points and the wrist rotation.
//
// Plain data without locks (see ErgonomicsData).
class ExtraData
{
public:
    ExtraData(uint32_t id, std::vector<Transform> endpoints, glm::quat wristRotation)
        : m_ID(id), m_Endpoints(std::move(endpoints)), m_WristRotation(wristRotation)
    {
    }
    // Read from the glove's sample, in the engine's coordinate system: the
    // first IMU of a flex sample, the IMU and sensor transforms of a magnetic
    // sample. Any other glove keeps no end points and the identity rotation
    // and logs a warning.
    explicit ExtraData(const Glove* glove);

    uint32_t GetID() const noexcept { return m_ID; }
    const std::vector<Transform>& GetEndpoints() const noexcept { return m_Endpoints; }
    glm::quat GetWristRotation() const noexcept { return m_WristRotation; }

private:
    uint32_t m_ID;
    std::vector<Transform> m_Endpoints;
    glm::quat m_WristRotation;
};

// Per glove of the professional magnetic-sensor lines: the raw sensor
// transforms and the hand IMU rotation.
//
// Plain data without locks (see ErgonomicsData).
class RawDeviceData
{
public:
    RawDeviceData(uint32_t id, std::vector<Transform> sensorData, glm::quat rotation)
        : m_ID(id), m_SensorData(std::move(sensorData)), m_Rotation(rotation)
    {
    }
    // Read from a glove of the VeldraPro families that carries a magnetic
    // sample, in the engine's coordinate system. Any other glove keeps no
    // sensor data and the identity rotation and logs a warning.
    explicit RawDeviceData(const Glove* glove);

    uint32_t GetID() const noexcept { return m_ID; }
    const std::vector<Transform>& GetSensorData() const noexcept { return m_SensorData; }
    glm::quat GetRotation() const noexcept { return m_Rotation; }

private:
    uint32_t m_ID;
    std::vector<Transform> m_SensorData;
    glm::quat m_Rotation;
};

// The records of one kind published in one tick, stamped with the publish
// time, in the order added. The stream owns its records.
//
// No lock: one producer fills it on its own thread, then publishes it once as
// a shared pointer; from then on it is only read (the connection's per-stream
// locks guard the readers).
template <typename TRecord>
class RecordStream
{
public:
    using Records = std::vector<std::unique_ptr<TRecord>>;

    // Published now, no records.
    RecordStream() : m_PublishTime(Timestamp::DateTimeUTCNow()) {}
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;
    RecordStream(RecordStream&&) noexcept = default;
    RecordStream& operator=(RecordStream&&) noexcept = default;
    ~RecordStream() = default;

    Timestamp GetPublishTime() const noexcept { return m_PublishTime; }

    // Appends the record and takes ownership of it. A null record is refused
    // (false, one error line).
    bool AddData(TRecord* record)
    {
        return AddData(std::unique_ptr<TRecord>(record));
    }
    bool AddData(std::unique_ptr<TRecord> record)
    {
        if (!record)
        {
            LogNullRecord();
            return false;
        }
        m_Data.push_back(std::move(record));
        return true;
    }

    const Records& GetData() const noexcept { return m_Data; }

protected:
    explicit RecordStream(Timestamp publishTime) : m_PublishTime(publishTime) {}

    static void LogNullRecord();

    Timestamp m_PublishTime;
    Records m_Data;
};

// Ergonomics records of one tick. Unlike the other streams it can be copied
// (the gesture service keeps its own copy) and have a record removed (the
// coordinator replaces a record by removing it and appending the new one).
//
// Locks: none (see RecordStream).
class ErgonomicsStream : public RecordStream<ErgonomicsData>
{
public:
    ErgonomicsStream() = default;
    // Same publish time and an independent copy of every record, in order.
    ErgonomicsStream(const ErgonomicsStream& other);
    ErgonomicsStream(ErgonomicsStream&&) noexcept = default;
    ErgonomicsStream& operator=(ErgonomicsStream&&) noexcept = default;

    // Deletes the record at the position and closes the gap, keeping the order
    // of the others. A position past the end is refused (false, one error
    // line).
    bool RemoveData(uint32_t index);
    // Becomes a copy of `other` (publish time and every record, in order) in
    // the storage this stream already has: its records are overwritten and
    // their value maps reuse their entries, so a copy of a stream of the
    // same shape allocates nothing.
    void CopyFrom(const ErgonomicsStream& other);
};

// Gesture probability records of one tick. Locks: none (see RecordStream).
class GestureStream : public RecordStream<GestureProbabilities>
{
};

// Extra data records of one tick. Locks: none (see RecordStream).
class ExtraDataStream : public RecordStream<ExtraData>
{
};

// Raw device data records of one tick. Locks: none (see RecordStream).
class RawDeviceDataStream : public RecordStream<RawDeviceData>
{
};

extern template class RecordStream<ErgonomicsData>;
extern template class RecordStream<GestureProbabilities>;
extern template class RecordStream<ExtraData>;
extern template class RecordStream<RawDeviceData>;
} // namespace Definitions
} // namespace HubraLite
