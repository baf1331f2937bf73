#include "HubraLite/SkeletonSystem/SkeletonService.h"

namespace HubraLite
{
namespace SkeletonSystem
{
SkeletonService::SkeletonService() : Service(s_Name) {}

SkeletonService::~SkeletonService()
{
    StopBeforeDestruction();
}

void SkeletonService::Update(double /*deltaSeconds*/)
{
}
} // namespace SkeletonSystem
} // namespace HubraLite
