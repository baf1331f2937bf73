/*
 * Turns a hand's chain ids into chain retargeters and passes each tick's proxy data on to them.
 * Setup records which proxy is followed and builds the list, and IsCurrentSetupValid compares a
 * proxy with that record to tell whether Setup is due. Update poses the chains and notes the proxy
 * and its frame time, which BeginApproximations reads to decide whether the chain proxies can be
 * reused. The per-tick methods do not check the setup themselves, so the caller has to.
 */
#include "HubraLite/RetargetingSystem/Retargeter.h"

#include <utility>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/SkeletonProxyData.h"
#include "HubraLite/RetargetingSystem/FingerRetargeter.h"
#include "HubraLite/RetargetingSystem/HandRetargeter.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace RetargetingSystem
{
namespace
{
using Definitions::ChainType;

// Relies on the finger types lying side by side in ChainType, thumb first and pinky last; a value
// put between them would count as a finger.
bool IsFingerType(ChainType type) noexcept
{
    return type >= ChainType::FingerThumb && type <= ChainType::FingerPinky;
}

// The first proxy of the list on the side, or null.
const Definitions::ProxyDataBase* FindProxyOnSide(const Definitions::SkeletonProxyData::ProxyList* proxies,
                                                  Definitions::Side side)
{
    if (proxies == nullptr)
    {
        return nullptr;
    }
    for (const Definitions::ProxyDataBase* proxy : *proxies)
    {
        if (proxy != nullptr && proxy->GetSide() == side)
        {
            return proxy;
        }
    }
    return nullptr;
}
} // namespace

Retargeter::Retargeter(std::vector<uint32_t> chainIDs, Definitions::SkeletonType skeletonType,
                       Definitions::Side side)
    : m_SkeletonType(skeletonType), m_ChainIDs(std::move(chainIDs)), m_Side(side)
{
    // At most one retargeter is built per id, so the list never regrows; clearing it in a later
    // setup keeps this capacity.
    m_ChainRetargeters.reserve(m_ChainIDs.size());
}

Retargeter::~Retargeter() = default;

int64_t Retargeter::InitTimestampOf(const Definitions::SkeletonProxyData& proxy) noexcept
{
    return static_cast<int64_t>(proxy.GetInitTimestamp().time_since_epoch().count());
}

bool Retargeter::IsCurrentSetupValid(const Definitions::SkeletonProxyData* proxy) const
{
    if (proxy == nullptr)
    {
        return m_ProxyID == 0;
    }
    // The id alone is not enough: a proxy with the same id but another init timestamp needs a new
    // setup.
    return m_ProxyID == proxy->GetProxyID() && m_ProxyInitTimestamp == InitTimestampOf(*proxy);
}

void Retargeter::Setup(Definitions::Skeleton* skeleton, Definitions::SkeletonTransforms* transforms,
                       const Definitions::SkeletonProxyData* proxy)
{
    // Retargeters built below have had no Update yet, so BeginApproximations must look up their
    // proxies by id until one has run.
    m_PosedProxy = nullptr;
    if (proxy == nullptr)
    {
        m_ProxyID = 0;
        m_ProxyInitTimestamp = s_NoInitTimestamp;
        m_ChainRetargeters.clear();
        return;
    }
    m_ProxyID = proxy->GetProxyID();
    m_ProxyInitTimestamp = InitTimestampOf(*proxy);
    SetupChainRetargeters(skeleton, transforms, proxy);
}

void Retargeter::SetupChainRetargeters(Definitions::Skeleton* skeleton, Definitions::SkeletonTransforms* transforms,
                                       const Definitions::SkeletonProxyData* proxy)
{
    if (skeleton == nullptr || proxy == nullptr)
    {
        KalvoSDK::Log::Error("SetupChainRetargeters",
                             "Retargeted Skeleton or skeleton proxy data is/are null, this should never happen!");
        return;
    }
    m_ChainRetargeters.clear();
    for (uint32_t id : m_ChainIDs)
    {
        Definitions::Chain* chain = skeleton->GetChain(id);
        if (chain == nullptr || chain->GetSide() == Definitions::Side::Invalid)
        {
            // A skipped id leaves no gap, so positions in m_ChainRetargeters and m_ChainIDs need
            // not match: of three finger ids whose second has no proxy on its side, the third
            // lands at index 1.
            continue;
        }
        const Definitions::ProxyDataBase* chainProxy =
            FindProxyOnSide(proxy->GetProxyData(chain->GetDataType()), chain->GetSide());
        if (chainProxy == nullptr)
        {
            continue;
        }
        // A chain that is neither hand nor finger gets no retargeter, though its id stays in the
        // list handed to the others.
        if (chain->GetType() == ChainType::Hand)
        {
            m_ChainRetargeters.push_back(
                std::make_unique<HandRetargeter>(skeleton, m_ChainIDs, transforms, chain, chainProxy));
        }
        else if (IsFingerType(chain->GetType()))
        {
            m_ChainRetargeters.push_back(
                std::make_unique<FingerRetargeter>(skeleton, m_ChainIDs, transforms, chain, chainProxy));
        }
    }
}

bool Retargeter::Update(TimePoint now, const Definitions::SkeletonProxyData* proxy)
{
    // The times must be equal; with an older frame the pose and the record of the last posed frame
    // stay as they are.
    if (proxy == nullptr || proxy->GetLastFrameTime() != now)
    {
        return false;
    }
    for (const std::unique_ptr<ChainRetargeter>& chainRetargeter : m_ChainRetargeters)
    {
        chainRetargeter->Update(proxy->GetProxyDataWithID(chainRetargeter->GetProxyDataID()));
    }
    // The time is kept beside the pointer because one proxy object can carry a newer frame later:
    // posed at time 10 and now holding 11, it is looked up by id again.
    m_PosedProxy = proxy;
    m_LastFrameTime = now;
    return true;
}

void Retargeter::UpdateApproximations(const Definitions::SkeletonProxyData* proxy, float weight)
{
    if (m_SkeletonType == Definitions::SkeletonType::Body || proxy == nullptr)
    {
        return;
    }
    for (const std::unique_ptr<ChainRetargeter>& chainRetargeter : m_ChainRetargeters)
    {
        chainRetargeter->UpdateApproximations(proxy->GetProxyDataWithID(chainRetargeter->GetProxyDataID()), weight);
    }
}

void Retargeter::BeginApproximations(const Definitions::SkeletonProxyData* proxy,
                                     std::vector<ChainRetargeter*>& pulled)
{
    if (m_SkeletonType == Definitions::SkeletonType::Body || proxy == nullptr)
    {
        return;
    }
    // The lookups of this tick's Update hold while the proxy carries the
    // frame that Update posed.
    const bool posedNow = proxy == m_PosedProxy && proxy->GetLastFrameTime() == m_LastFrameTime;
    for (const std::unique_ptr<ChainRetargeter>& chainRetargeter : m_ChainRetargeters)
    {
        const Definitions::ProxyDataBase* chainProxy =
            posedNow ? chainRetargeter->GetUpdatedProxy()
                     : proxy->GetProxyDataWithID(chainRetargeter->GetProxyDataID());
        if (chainRetargeter->BeginApproximations(chainProxy))
        {
            // Appended without clearing, so one list can gather several hands. The pointers are
            // borrowed and dangle once Setup clears the retargeters.
            pulled.push_back(chainRetargeter.get());
        }
    }
}
} // namespace RetargetingSystem
} // namespace HubraLite
