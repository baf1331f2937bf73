#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "HubraLite/Brotocol/BrotoMessage.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace InterHubra
{
// The acknowledgements and responses of a client's remote calls, by call id.
// Only calls that are outstanding are kept: a call id is opened when the call
// is made and closed when its response is taken or the call is given up, so
// an acknowledgement or a response for a call id that is not (or no longer)
// outstanding - late, repeated after the answer was taken, or foreign - is
// dropped instead of piling up.
//
// Threads: the connector's network thread opens, stores and takes; a call
// thread of an older protocol stores. m_Mutex guards the three tables and is
// held only for one table operation, never while another lock is taken.
class RPCCallTable
{
public:
    RPCCallTable() = default;
    RPCCallTable(const RPCCallTable&) = delete;
    RPCCallTable& operator=(const RPCCallTable&) = delete;

    // Marks the call id outstanding; 0 is never a call id (false).
    bool Open(uint32_t callID);
    bool IsOutstanding(uint32_t callID) const;
    // Forgets the call id with whatever arrived for it.
    void Close(uint32_t callID);
    size_t GetOutstandingCount() const;
    // Acknowledgements held, not yet taken (tests, diagnostics).
    size_t GetAcknowledgementCount() const;

    // Records the acknowledgement (the entry becomes true); false, dropped,
    // when the call id is not outstanding.
    bool StoreAcknowledgement(uint32_t callID);
    // Records the answer (null: the call failed), replacing an earlier one;
    // false, and the answer deleted, when the call id is not outstanding.
    bool StoreResponse(uint32_t callID, std::unique_ptr<Brotocol::BrotoMessage> answer);

    bool HasAcknowledgement(uint32_t callID) const;
    // The entry's value, removed; false when there is none.
    bool GetAcknowledgement(uint32_t callID);
    bool HasResponse(uint32_t callID) const;
    // The answer, removed, and the call closed: later answers for it are
    // dropped. Null when there is none.
    std::unique_ptr<Brotocol::BrotoMessage> GetResponse(uint32_t callID);

    // Forgets everything (the connector going away).
    void Clear();

private:
    mutable KalvoSDK::Mutex m_Mutex;
    std::set<uint32_t> m_Outstanding;
    std::map<uint32_t, bool> m_Acknowledgements;
    std::map<uint32_t, std::unique_ptr<Brotocol::BrotoMessage>> m_Responses;
};
} // namespace InterHubra
} // namespace HubraLite
