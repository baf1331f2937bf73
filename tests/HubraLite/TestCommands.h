#pragma once

#include <string>

#include "HubraLite/ICommand.h"

namespace KalvoTest
{
// Commands for exercising queues and owners.
class TestCommand : public HubraLite::CommandType<TestCommand>
{
public:
    explicit TestCommand(int32_t priority = 1, bool parallelAllowed = true, FinishCallback callback = nullptr)
        : CommandType(std::move(callback))
    {
        m_Priority = priority;
        m_ParallelAllowed = parallelAllowed;
    }
    std::string GetTypeName() const override { return "TestCommand"; }
};

// A command family with a base id of its own, as user commands have.
class FamilyCommand : public HubraLite::CommandType<FamilyCommand>
{
public:
    std::string GetTypeName() const override { return "FamilyCommand"; }
};

class FamilyMemberCommand : public HubraLite::CommandType<FamilyMemberCommand, FamilyCommand>
{
public:
    std::string GetTypeName() const override { return "FamilyMemberCommand"; }
};

// A command no owner has a handler for.
class UnknownCommand : public HubraLite::CommandType<UnknownCommand>
{
public:
    std::string GetTypeName() const override { return "UnknownCommand"; }
};
} // namespace KalvoTest
