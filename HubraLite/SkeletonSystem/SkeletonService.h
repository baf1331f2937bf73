#pragma once

#include "HubraLite/Service.h"

namespace HubraLite
{
namespace Coordinator
{
class CoordinatorService;
}

namespace SkeletonSystem
{
// The skeleton service, named "SkeletonService": it performs the skeleton
// operations the application asks for on the application's threads and loads
// skeletons into the coordinator; its own thread has nothing to do.
//
// Threads: the coordinator is set before the thread starts and only read
// afterwards.
class SkeletonService : public Service
{
public:
    static constexpr const char* s_Name = "SkeletonService";

    SkeletonService();
    ~SkeletonService() override;

    void SetCoordinator(Coordinator::CoordinatorService* coordinator) { m_Coordinator = coordinator; }
    Coordinator::CoordinatorService* GetCoordinator() const { return m_Coordinator; }

protected:
    void Update(double deltaSeconds) override;

private:
    Coordinator::CoordinatorService* m_Coordinator = nullptr;
};
} // namespace SkeletonSystem
} // namespace HubraLite
