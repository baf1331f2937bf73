#pragma once

namespace HubraLite
{
namespace Definitions
{
class GenericLandscape;
class Glove;

// What the device service (and later the host-to-host service) hands out: the
// glove frames of each tick and its device landscape pieces. The services that
// take them implement it; the producer keeps an ordered list of sinks and never
// knows their classes.
//
// Threads: both are called from the producer's thread and must return quickly;
// each copies what it keeps (under its own lock) and the caller keeps its
// record.
class IGloveDataSink
{
public:
    virtual ~IGloveDataSink() = default;

    virtual void CloneAndAddGloveData(const Glove* glove) = 0;
    // A sink that takes only glove frames keeps this default and ignores the
    // pieces.
    virtual void CloneAndAddLandscapeData(const GenericLandscape* /*piece*/) {}

protected:
    IGloveDataSink() = default;
    IGloveDataSink(const IGloveDataSink&) = default;
    IGloveDataSink& operator=(const IGloveDataSink&) = default;
};
} // namespace Definitions
} // namespace HubraLite
