// The functions whose addresses the wrapper hands to the host for chunked
// REST uploads. None lets an exception reach the host: a VelmoraException
// gives its code, a failed numeric text conversion 15, anything else 1.
#pragma once

#include "Sdk/JobRecords.h"

namespace VelmoraPlugins
{
  namespace Internals
  {
    // Stand-ins for a request that needs no handling.
    void NullRestCallback(_VelmoraPluginRestOutput_t* output,
                          const char* url,
                          const VelmoraPluginHttpRequest* request);

    VelmoraPluginErrorCode NullChunkedRestCallback(const char* url, const VelmoraPluginHttpRequest* request);

    // "reader" is the plug-in's IChunkedRequestReader; null gives -1.
    VelmoraPluginErrorCode ChunkedRequestReaderAddChunk(_VelmoraPluginServerChunkedRequestReader_t* reader,
                                                        const void* data,
                                                        uint32_t size);

    VelmoraPluginErrorCode ChunkedRequestReaderExecute(_VelmoraPluginServerChunkedRequestReader_t* reader,
                                                       _VelmoraPluginRestOutput_t* output);

    // Deletes the reader; nothing for null.
    void ChunkedRequestReaderFinalize(_VelmoraPluginServerChunkedRequestReader_t* reader);
  }
}
