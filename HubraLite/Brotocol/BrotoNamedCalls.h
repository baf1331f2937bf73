#pragma once

#include <string_view>

#include "HubraLite/Brotocol/BrotoMessage.h"

namespace HubraLite
{
namespace Brotocol
{
// A named remote call of the protocol: what its argument is and what answers
// it. A call that may fail can also be answered by an RPCError; a signal
// awaits no answer and goes with call id 0.
struct BrotoNamedCall
{
    std::string_view name;
    BrotoMessageType argument;
    BrotoMessageType result;
    bool mayFail;
    bool isSignal;
};

// Every named call a net device answers.
inline constexpr BrotoNamedCall s_NamedCalls[] = {
    {"PairGloveToDongle", BrotoMessageType::PairArgs, BrotoMessageType::RPCBool, true, false},
    // The pairing call of peers that negotiated a version below 2.5.0.0.
    {"PairGlove", BrotoMessageType::RPCUInt, BrotoMessageType::RPCBool, true, false},
    {"UnpairGlove", BrotoMessageType::RPCUInt, BrotoMessageType::RPCBool, true, false},
    {"SetGloveHaptics", BrotoMessageType::SetGloveHaptics, BrotoMessageType::None, false, true},
    {"FirmwareUpdate", BrotoMessageType::FirmwareUpdateArgs, BrotoMessageType::CommandResponse, true, false},
    {"GloveCalibrationStart", BrotoMessageType::GloveCalibrationArgs, BrotoMessageType::RPCBool, true, false},
    {"GloveCalibrationStop", BrotoMessageType::GloveCalibrationArgs, BrotoMessageType::RPCBool, true, false},
    {"GloveCalibrationFinish", BrotoMessageType::GloveCalibrationArgs, BrotoMessageType::RPCBool, true, false},
    {"GloveCalibrationGetNumberOfSteps", BrotoMessageType::GloveCalibrationArgs, BrotoMessageType::RPCInt, true,
     false},
    {"GloveCalibrationGetStepData", BrotoMessageType::GloveCalibrationStepArgs,
     BrotoMessageType::GloveCalibrationStepData, true, false},
    {"GloveCalibrationStartStep", BrotoMessageType::GloveCalibrationStepArgs, BrotoMessageType::RPCBool, true, false},
    {"StartInterHubraRecording", BrotoMessageType::RPCVoid, BrotoMessageType::ResultStartInterHubraRecording, false,
     false},
    {"StopInterHubraRecording", BrotoMessageType::RPCVoid, BrotoMessageType::ResultStopInterHubraRecording, false,
     false},
    {"GetInterHubraRecordedFrame", BrotoMessageType::GetInterHubraRecordedFrame, BrotoMessageType::InterHubraStream,
     true, false},
};

// The call of that name, or null.
constexpr const BrotoNamedCall* FindNamedCall(std::string_view name)
{
    for (const BrotoNamedCall& call : s_NamedCalls)
    {
        if (call.name == name)
        {
            return &call;
        }
    }
    return nullptr;
}

// Whether a message answers the call as it may: its result type, or an
// RPCError for a call that may fail.
constexpr bool IsAnswerOf(const BrotoNamedCall& call, BrotoMessageType answer)
{
    return (answer == call.result && call.result != BrotoMessageType::None) ||
           (call.mayFail && answer == BrotoMessageType::RPCError);
}
} // namespace Brotocol
} // namespace HubraLite
