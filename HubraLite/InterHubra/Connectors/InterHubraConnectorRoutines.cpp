/*
 * Carries out the commands a client sends to a net device over an InterHubraConnector.
 * CreateCommands registers a factory for each row of a static table and one for haptics, and a
 * factory makes a new routine for a command. A remote call takes two steps: the row builds the
 * call for the negotiated version and the routine yields on AsyncRPCCall, then the outcome is
 * checked and the row turns the answer into a result. Haptics is signalled in a single step
 * without an answer. Each path through both routines finishes its command exactly once.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/Connectors/InterHubraConnector.h"
#include "HubraLite/InterHubra/PeerInput.h"
#include "SDKBase/Log.h"

// The client routines of the host-to-host commands that are remote calls:
// one table row per command, one routine class that carries out any row.
namespace HubraLite
{
namespace InterHubra
{
namespace Log = KalvoSDK::Log;
using Brotocol::BrotocolVersion;
using Brotocol::BrotoMessage;
using Brotocol::BrotoMessageType;
using Command::AsyncRPCCall;
using Command::AsyncRPCCallResponse;
using Command::AsyncRPCCallResult;

namespace
{
// One remote call: the command type it carries out, its kind (which gives
// its time limit), how the call is built from the command at the negotiated
// version, the answer it expects and how that answer finishes the command,
// the two warnings of a failed call, and the least time its answer may take
// after the latest acknowledgement (0: the connector's response time-out).
struct RemoteCallRow
{
    // Kept as a function, so the ID is asked for when commands are registered and when a call
    // finishes, not while the static table is being initialised.
    uint32_t (*typeID)();
    RequestKind kind;
    // Fills in both the call's name and its arguments; the arguments belong to the caller
    // afterwards. It sees the command as const, so only apply can change it.
    void (*build)(const ICommand& command, const BrotocolVersion& version, std::string& name,
                  std::unique_ptr<BrotoMessage>& arguments);
    // apply runs only after the answer's registered type has been compared with this one. Its
    // unchecked cast relies on that, so the two fields must be changed together.
    BrotoMessageType expected;
    // May store data from the answer in the command. The result it returns is passed to
    // ICommand::Finish afterwards, so that data is in place before the command counts as finished.
    CommandResult (*apply)(ICommand& command, const BrotoMessage& answer);
    const char* noAnswerWarning;
    const char* typeWarning;
    double leastResponseTimeout = 0.0;
};

// Most characters of a net device's refusal that are logged.
constexpr size_t s_MaxRefusalLength = 200;

// The net device answers a firmware update once the upload has ended, which
// the device service allows several minutes. A net device of this version
// acknowledges the request again while it runs; one of an earlier version
// does not, and gets this long.
constexpr double s_FirmwareUpdateResponseTimeout = 600.0;

// The cast is not checked at run time. It holds because a row's functions only get commands
// registered under that row's typeID, so T must be the class whose StaticTypeID the row names.
template <typename T>
const T& As(const ICommand& command)
{
    return static_cast<const T&>(command);
}

// Fits only rows that expect RPCBool. An answer of false becomes Failed without a warning, since
// the call itself went through.
CommandResult FromBool(ICommand&, const BrotoMessage& answer)
{
    return static_cast<const Brotocol::RPCBool&>(answer).m_Value ? CommandResult::Succeeded : CommandResult::Failed;
}

// Builds the calls whose sole argument is the glove ID. T tells which command class to read the ID
// from, and callName has to be given separately because the name sent to the net device is not
// derived from T. The version plays no part.
template <typename T>
void BuildGloveCalibration(const ICommand& command, const BrotocolVersion&, std::string& name,
                           std::unique_ptr<BrotoMessage>& arguments, const char* callName)
{
    name = callName;
    arguments = std::make_unique<Brotocol::GloveCalibrationArgs>(As<T>(command).GetGloveID());
}

const char* const kNotBool = "Returned type is not bool, assuming an error occurred.";

// Factories keep pointers to these rows and running routines keep references to them, so the table
// must have static storage. A new remote call needs just a row here, because CreateCommands
// registers whatever the table holds.
const RemoteCallRow s_RemoteCalls[] = {
    {&Command::Pair::StaticTypeID, RequestKind::Pairing,
     [](const ICommand& command, const BrotocolVersion& version, std::string& name,
        std::unique_ptr<BrotoMessage>& arguments) {
         const auto& pair = As<Command::Pair>(command);
         // Below this version the call carries the glove ID alone, so the dongle named in the
         // command is not sent. From this version on, itself included, the call has another name
         // and carries both IDs. The answer is a bool either way.
         if (version < Brotocol::Versions::s_2_5_0)
         {
             name = "PairGlove";
             arguments = std::make_unique<Brotocol::RPCUInt>(pair.GetGloveID());
         }
         else
         {
             name = "PairGloveToDongle";
             arguments = std::make_unique<Brotocol::PairArgs>(pair.GetGloveID(), pair.GetDongleID());
         }
     },
     BrotoMessageType::RPCBool, &FromBool, "Could not call pairing update rpc function, assuming an error occurred.",
     kNotBool},
    {&Command::Unpair::StaticTypeID, RequestKind::Pairing,
     [](const ICommand& command, const BrotocolVersion&, std::string& name, std::unique_ptr<BrotoMessage>& arguments) {
         name = "UnpairGlove";
         arguments = std::make_unique<Brotocol::RPCUInt>(As<Command::Unpair>(command).GetGloveID());
     },
     BrotoMessageType::RPCBool, &FromBool, "Could not call unpair rpc function, assuming an error occurred.", kNotBool},
    {&Command::FirmwareUpdate::StaticTypeID, RequestKind::FirmwareUpdate,
     [](const ICommand& command, const BrotocolVersion&, std::string& name, std::unique_ptr<BrotoMessage>& arguments) {
         const auto& update = As<Command::FirmwareUpdate>(command);
         name = "FirmwareUpdate";
         arguments = std::make_unique<Brotocol::FirmwareUpdateArgs>(update.GetDeviceID(), update.GetForceUpdate());
     },
     BrotoMessageType::CommandResponse,
     [](ICommand& command, const BrotoMessage& answer) {
         // The response text is stored before success is looked at, so a failed update also leaves
         // the net device's message in the command.
         const auto& response = static_cast<const Brotocol::CommandResponse&>(answer);
         static_cast<Command::FirmwareUpdate&>(command).SetMessageResponse(response.m_Response);
         return response.m_Success ? CommandResult::Succeeded : CommandResult::Failed;
     },
     "Could not call firmware update rpc function, assuming an error occurred.",
     "Returned type is not command response, assuming an error occurred.", s_FirmwareUpdateResponseTimeout},
    {&Command::GloveCalibrationStart::StaticTypeID, RequestKind::Calibration,
     [](const ICommand& command, const BrotocolVersion& version, std::string& name,
        std::unique_ptr<BrotoMessage>& arguments) {
         BuildGloveCalibration<Command::GloveCalibrationStart>(command, version, name, arguments,
                                                               "GloveCalibrationStart");
     },
     BrotoMessageType::RPCBool, &FromBool,
     "Could not call glove calibration start rpc function, assuming an error occurred.", kNotBool},
    {&Command::GloveCalibrationStop::StaticTypeID, RequestKind::Calibration,
     [](const ICommand& command, const BrotocolVersion& version, std::string& name,
        std::unique_ptr<BrotoMessage>& arguments) {
         BuildGloveCalibration<Command::GloveCalibrationStop>(command, version, name, arguments,
                                                              "GloveCalibrationStop");
     },
     BrotoMessageType::RPCBool, &FromBool,
     "Could not call glove calibration stop rpc function, assuming an error occurred.", kNotBool},
    {&Command::GloveCalibrationFinish::StaticTypeID, RequestKind::Calibration,
     [](const ICommand& command, const BrotocolVersion& version, std::string& name,
        std::unique_ptr<BrotoMessage>& arguments) {
         BuildGloveCalibration<Command::GloveCalibrationFinish>(command, version, name, arguments,
                                                                "GloveCalibrationFinish");
     },
     BrotoMessageType::RPCBool, &FromBool,
     "Could not call glove calibration finish rpc function, assuming an error occurred.", kNotBool},
    {&Command::GloveCalibrationGetNumberOfSteps::StaticTypeID, RequestKind::Calibration,
     [](const ICommand& command, const BrotocolVersion& version, std::string& name,
        std::unique_ptr<BrotoMessage>& arguments) {
         BuildGloveCalibration<Command::GloveCalibrationGetNumberOfSteps>(command, version, name, arguments,
                                                                          "GloveCalibrationGetNumberOfSteps");
     },
     BrotoMessageType::RPCInt,
     [](ICommand& command, const BrotoMessage& answer) {
         // The stored count and the result follow from the same test. An answer of 5 stores 5 and
         // succeeds; 0 or -3 stores 0 and fails. Testing before the cast matters, as -1 cast
         // directly to uint32_t would become 4294967295 steps.
         const int32_t steps = static_cast<const Brotocol::RPCInt&>(answer).m_Value;
         // A negative count is no count.
         static_cast<Command::GloveCalibrationGetNumberOfSteps&>(command).SetNumberOfSteps(
             steps > 0 ? static_cast<uint32_t>(steps) : 0u);
         return steps > 0 ? CommandResult::Succeeded : CommandResult::Failed;
     },
     "Could not call glove calibration get number of steps rpc function, assuming an error occurred.",
     "Returned type is not int, assuming an error occurred."},
    {&Command::GloveCalibrationGetStepData::StaticTypeID, RequestKind::Calibration,
     [](const ICommand& command, const BrotocolVersion&, std::string& name, std::unique_ptr<BrotoMessage>& arguments) {
         // The step index is passed on as the command holds it; it is not compared with the number
         // of steps here.
         const auto& step = As<Command::GloveCalibrationGetStepData>(command);
         name = "GloveCalibrationGetStepData";
         arguments = std::make_unique<Brotocol::GloveCalibrationStepArgs>(step.GetGloveID(), step.GetStepIndex());
     },
     BrotoMessageType::GloveCalibrationStepData,
     [](ICommand& command, const BrotoMessage& answer) {
         // An answer of this type is a success in itself, as the message has no success flag that
         // is read here. Failures show up earlier, as a missing answer, an RPCError or another
         // type.
         const auto& step = static_cast<const Brotocol::GloveCalibrationStepData&>(answer);
         static_cast<Command::GloveCalibrationGetStepData&>(command).SetStepData(step.ToStepData());
         return CommandResult::Succeeded;
     },
     "Could not call glove calibration get step data rpc function, assuming an error occurred.",
     "Returned type is not glove calibration step data, assuming an error occurred."},
    {&Command::GloveCalibrationStartStep::StaticTypeID, RequestKind::Calibration,
     [](const ICommand& command, const BrotocolVersion&, std::string& name, std::unique_ptr<BrotoMessage>& arguments) {
         const auto& step = As<Command::GloveCalibrationStartStep>(command);
         name = "GloveCalibrationStartStep";
         arguments = std::make_unique<Brotocol::GloveCalibrationStepArgs>(step.GetGloveID(), step.GetStepIndex());
     },
     BrotoMessageType::RPCBool, &FromBool,
     "Could not call glove calibration start step rpc function, assuming an error occurred.", kNotBool},
};
} // namespace

// Carries out one remote-call row: Function makes the call and waits for
// it, Finish reads the outcome and finishes the command.
//
// Threads: the connector's network thread only.
class InterHubraConnector::RemoteCallRoutine : public YieldInstruction
{
public:
    // The row is kept by reference and the connector as a plain pointer, so both must outlive the
    // routine. The first step has no instruction to wait for, hence the nullptr.
    RemoteCallRoutine(const RemoteCallRow& row, std::shared_ptr<ICommand> command, InterHubraConnector* connector)
        : m_Row(row), m_Command(std::move(command)), m_Connector(connector)
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

private:
    // Builds the call from the row, hands it to AsyncRPCCall and yields. Finish is the step that
    // follows once that instruction is done.
    StepResult Function()
    {
        BrotocolVersion version;
        // Read when the step runs and not when the routine is created, so a version-dependent row
        // such as Pair builds its call for the version in force at that moment.
        m_Connector->GetNegotiatedVersion(version, Transport::kUnassignedPeerGuid);
        std::string name;
        std::unique_ptr<BrotoMessage> arguments;
        m_Row.build(*m_Command, version, name, arguments);
        // A member, unlike the arguments, which are destroyed when Function returns: AsyncRPCCall
        // gets a plain pointer to it and Finish reads it after the yield.
        m_Response = std::make_unique<AsyncRPCCallResponse>();
        // The longer time wins. With a connector time-out of 10, a calibration call (least time 0)
        // gets 10 and a firmware update gets 600; with a connector time-out of 900 the update gets
        // 900 as well.
        const double responseTimeout = std::max(m_Row.leastResponseTimeout, m_Connector->GetResponseTimeout());
        // TimePoint::max() sets no real end time, so the overall limit is the one the connector
        // gives for the row's kind.
        _SetNextStep(new AsyncRPCCall(m_Connector, name, arguments.get(), m_Response.get(), responseTimeout,
                                      AsyncRPCCall::TimePoint::max(), m_Connector->GetTimeLimit(m_Row.kind)),
                     [this] { return Finish(); });
        return StepResult::Yield;
    }

    // The checks go from the call to the content: was there a response, is it an error, is it the
    // expected type. Just an answer that passes all three reaches apply; the others finish the
    // command as Failed.
    StepResult Finish()
    {
        // Both the result and the answer are taken out before the holder is released. The answer
        // has its own owner from here on, so the reset does not affect it.
        const AsyncRPCCallResult result = m_Response->GetResult();
        std::unique_ptr<BrotoMessage> answer = m_Response->GetResponse();
        m_Response.reset();
        const uint32_t typeID = m_Row.typeID();
        if (result != AsyncRPCCallResult::ResponseReceived)
        {
            // An answer that did not come in time has had its line.
            if (result != AsyncRPCCallResult::NoResponse)
            {
                m_Connector->PeerLog().Warn(m_Connector->PeerKey(), PeerLineKind(PeerLine::NoAcknowledgement, typeID),
                                            "Finish", "{}", m_Row.noAnswerWarning);
            }
            m_Command->Finish(CommandResult::Failed);
            return StepResult::Done;
        }
        // Tested before the expected type, because an RPCError would otherwise be logged as a
        // wrong type and the net device's reason would be lost. That reason is the peer's text, so
        // it is made printable and cut to s_MaxRefusalLength before it is logged.
        if (answer && answer->GetRegisteredType() == BrotoMessageType::RPCError)
        {
            // The net device could not carry the request out and says why
            // (it lacks the service the request needs, say).
            m_Connector->PeerLog().Warn(m_Connector->PeerKey(), PeerLineKind(PeerLine::RefusedRequest, typeID),
                                        "Finish", "Client| The net device refused the request: {}",
                                        PrintablePeerText(static_cast<const Brotocol::RPCError&>(*answer).m_Error,
                                                          s_MaxRefusalLength));
            m_Command->Finish(CommandResult::Failed);
            return StepResult::Done;
        }
        // A response that came without a message is treated like one of the wrong type. The null
        // test has to come first, as the type is read through the pointer.
        if (!answer || answer->GetRegisteredType() != m_Row.expected)
        {
            m_Connector->PeerLog().Warn(m_Connector->PeerKey(), PeerLineKind(PeerLine::WrongAnswer, typeID), "Finish",
                                        "{}", m_Row.typeWarning);
            m_Command->Finish(CommandResult::Failed);
            return StepResult::Done;
        }
        // apply is evaluated before Finish is called, so whoever waits for the command finds the
        // step count, step data or response text already stored.
        m_Command->Finish(m_Row.apply(*m_Command, *answer));
        return StepResult::Done;
    }

    const RemoteCallRow& m_Row;
    // Shared ownership keeps the command alive across the yield, even if its sender has let go of
    // it.
    std::shared_ptr<ICommand> m_Command;
    InterHubraConnector* m_Connector;
    // Holds an object only between Function and Finish; null otherwise.
    std::unique_ptr<AsyncRPCCallResponse> m_Response;
};

// The haptics signal: sent and finished in one step, no answer.
//
// Threads: the connector's network thread only.
class InterHubraConnector::SetHapticsRoutine : public YieldInstruction
{
public:
    SetHapticsRoutine(std::shared_ptr<ICommand> command, InterHubraConnector* connector)
        : m_Command(std::move(command)), m_Connector(connector)
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

private:
    // Succeeded means that the signal was handed over for sending, not that the glove acted on it.
    // Nothing is waited for, so the routine is done after this step.
    StepResult Function()
    {
        const auto& haptics = static_cast<const Command::SetHaptics&>(*m_Command);
        Brotocol::SetGloveHaptics message(haptics.GetGloveID(), haptics.GetPowers());
        if (m_Connector->SignalRPCFunction("SetGloveHaptics", message))
        {
            m_Command->Finish(CommandResult::Succeeded);
        }
        else
        {
            Log::Warn("Function", "Could not send haptics");
            m_Command->Finish(CommandResult::Failed);
        }
        return StepResult::Done;
    }

    std::shared_ptr<ICommand> m_Command;
    InterHubraConnector* m_Connector;
};

// Has to run before commands of these types can be turned into routines, since it ties each type
// ID to its factory.
void InterHubraConnector::CreateCommands()
{
    for (const RemoteCallRow& row : s_RemoteCalls)
    {
        // The factory is called after this loop has ended, so it captures a pointer to the row in
        // the static table, which stays valid until the program exits.
        const RemoteCallRow* entry = &row;
        RegisterCommandFactory(row.typeID(),
                               RoutineFactoryFor(row.typeID(), [entry](const std::shared_ptr<ICommand>& command,
                                                                       InterHubraConnector* connector) {
                                   // The cast gives the lambda the base class pointer as its
                                   // return type. The routine is handed over as a plain pointer,
                                   // so the caller of the factory takes it over.
                                   return static_cast<YieldInstruction*>(
                                       new RemoteCallRoutine(*entry, command, connector));
                               }));
    }
    const uint32_t haptics = Command::SetHaptics::StaticTypeID();
    RegisterCommandFactory(haptics, RoutineFactoryFor(haptics, [](const std::shared_ptr<ICommand>& command,
                                                                  InterHubraConnector* connector) {
                               return static_cast<YieldInstruction*>(new SetHapticsRoutine(command, connector));
                           }));
    // The recording commands have no row in the table and are registered separately.
    RegisterRecordingCommands();
}
} // namespace InterHubra
} // namespace HubraLite
