#pragma once

#include <cstdint>
#include <string>

#include "HubraLite/ICommand.h"
#include "HubraLite/Transport/TransportTypes.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace InterHubra
{
namespace Command
{
// Where a host-to-host command is carried out.
enum class InterHubraCommandTarget : int
{
    None = 0,
    // The host-to-host service itself.
    Service = 1,
    // A remote net device, through the connector of the net id (client form).
    RemoteNetDevice = 2,
    // The local net device, for a remote caller (server form).
    LocalNetDevice = 3,
};

// The position of each class of the family in the order its type id is
// drawn: the base first, then the commands in the order they are declared.
enum class InterHubraCommandKind : unsigned
{
    Base = 0,
    SetIsNetDevice,
    ConnectToNetDevice,
    DisconnectFromNetDevice,
    Pair,
    Unpair,
    SetHaptics,
    FirmwareUpdate,
    GloveCalibrationStart,
    GloveCalibrationStop,
    GloveCalibrationFinish,
    GloveCalibrationGetNumberOfSteps,
    GloveCalibrationGetStepData,
    GloveCalibrationStartStep,
    StartInterHubraRecording,
    StopInterHubraRecording,
    GetNextInterHubraRecordingFrame,
    GetInterHubraRecordingFrame,
    Count,
};

// The type id of a class of the family. The ids of the whole family are
// drawn together on first use, in the order above, so they ascend in that
// order whichever class is used first.
uint32_t InterHubraCommandTypeID(InterHubraCommandKind kind);

// The root of every request that crosses the network. A client form names
// the net device (net id) and is carried out by the service or by the
// connector of that net id; a server form carries the calling client's peer
// id and the call id of its request and is carried out by the local net
// device.
//
// Threads: built and awaited on one thread, run on another (service or
// network thread). The fields set at construction never change; the
// response text is guarded by m_ResponseMutex; every other result a command
// carries is written by the running thread before Finish and read by the
// waiting thread after it sees the result.
class BaseInterHubraCommand : public ICommand
{
public:
    static inline const uint32_t s_UniqueID = InterHubraCommandTypeID(InterHubraCommandKind::Base);

    BaseInterHubraCommand() = default;
    ~BaseInterHubraCommand() override = default;

    std::string GetTypeName() const override { return "BaseInterHubraCommand"; }
    uint32_t GetTypeID() const override { return s_UniqueID; }
    bool IsTypeID(uint32_t typeID) const override { return typeID == s_UniqueID; }

    bool HasNetID() const { return m_NetID != 0; }
    uint32_t GetNetID() const { return m_NetID; }
    bool HasClientGuid() const { return !m_ClientGuid.IsUnassigned(); }
    Transport::PeerGuid GetClientGuid() const { return m_ClientGuid; }
    bool HasRPCCallID() const { return m_RPCCallID != 0; }
    uint32_t GetRPCCallID() const { return m_RPCCallID; }
    void SetMessageResponse(std::string response);
    std::string GetMessageResponse() const;
    int GetCommandTarget() const { return static_cast<int>(m_CommandTarget); }

protected:
    // Client form.
    BaseInterHubraCommand(uint32_t netID, InterHubraCommandTarget target) : m_NetID(netID), m_CommandTarget(target) {}
    // Server form.
    BaseInterHubraCommand(Transport::PeerGuid client, uint32_t callID)
        : m_ClientGuid(client), m_RPCCallID(callID), m_CommandTarget(InterHubraCommandTarget::LocalNetDevice)
    {
    }

private:
    uint32_t m_NetID = 0;
    Transport::PeerGuid m_ClientGuid = Transport::kUnassignedPeerGuid;
    uint32_t m_RPCCallID = 0;
    mutable KalvoSDK::Mutex m_ResponseMutex;
    std::string m_MessageResponse;
    InterHubraCommandTarget m_CommandTarget = InterHubraCommandTarget::None;
};

// Gives a command of the family its type id, its name and the type test (its
// own id and the base's).
template <typename Derived, InterHubraCommandKind Kind>
class InterHubraCommandType : public BaseInterHubraCommand
{
public:
    static uint32_t StaticTypeID() { return InterHubraCommandTypeID(Kind); }
    static inline const uint32_t s_UniqueID = StaticTypeID();

    uint32_t GetTypeID() const override { return StaticTypeID(); }
    bool IsTypeID(uint32_t typeID) const override
    {
        return typeID == StaticTypeID() || BaseInterHubraCommand::IsTypeID(typeID);
    }

protected:
    using BaseInterHubraCommand::BaseInterHubraCommand;
};
} // namespace Command
} // namespace InterHubra
} // namespace HubraLite
