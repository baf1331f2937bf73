#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "HubraLite/Devices/DataFiltering/CreepModel.h"

namespace HubraLite
{
namespace Definitions
{
class TarviGloveSensorData;
}

namespace Devices
{
namespace DataFiltering
{
namespace Tarvi
{
// Corrects the slow drift (creep) of the ten flex values of a flex glove: one
// creep model per flex value, all stamped with the milliseconds since the
// compensation was created. The glove creates one and runs every flex sample
// through it before queueing the sample.
//
// The time base is the steady clock (through the platform clock), so a change
// of the wall clock can never make the models' time run backwards or jump.
//
// Threads: owned by the device service thread through its glove; no lock.
// Storage is fixed-size (about 240 KB, so it belongs on the heap):
// compensating a sample never allocates.
class CreepCompensation
{
public:
    static constexpr size_t s_JointCount = 10;

    // The device id of the glove; it does not change the compensation.
    explicit CreepCompensation(unsigned int deviceId);

    CreepCompensation(const CreepCompensation&) = delete;
    CreepCompensation& operator=(const CreepCompensation&) = delete;

    // Milliseconds since construction, truncated.
    int64_t ElapsedMiliseconds() const;

    // Replaces the sample's flex values by their compensated values. A null
    // sample is ignored.
    void Compensate(Definitions::TarviGloveSensorData* sample);

    const CreepModel::CreepModelJoint& GetJoint(size_t index) const { return m_Joints.at(index); }

private:
    std::array<CreepModel::CreepModelJoint, s_JointCount> m_Joints;
    std::chrono::steady_clock::time_point m_StartTime;
};
} // namespace Tarvi
} // namespace DataFiltering
} // namespace Devices
} // namespace HubraLite
