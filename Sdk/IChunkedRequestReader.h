// A plug-in's reader of one chunked REST upload. The host knows it as a
// _VelmoraPluginServerChunkedRequestReader_t and drives it through the
// trampolines of RestTrampolines.h: every chunk, then Execute once, then its
// deletion.
#pragma once

#include "Sdk/HostServiceRecords.h"

#include <cstddef>

namespace VelmoraPlugins
{
  class IChunkedRequestReader
  {
  public:
    virtual ~IChunkedRequestReader()
    {
    }

    virtual void AddChunk(const void* data, size_t size) = 0;

    virtual void Execute(_VelmoraPluginRestOutput_t* output) = 0;
  };
}
