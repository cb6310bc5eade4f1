/*
 * Connects the host's C callbacks to a C++ IChunkedRequestReader, which the host carries as an
 * opaque pointer. Adding a chunk and executing cast the pointer back and call the reader inside
 * Guard, which turns exceptions into result codes. Finalizing deletes the reader, so it has to be
 * the last call for that pointer.
 */
#include "Sdk/RestTrampolines.h"

#include "Sdk/IChunkedRequestReader.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <boost/lexical_cast.hpp>

#include <stdexcept>

namespace VelmoraPlugins
{
  namespace Internals
  {
    namespace
    {
      // The cast does not adjust the address: the pointer given to the host must have been made
      // from an IChunkedRequestReader*, not directly from a derived class whose base may lie at
      // another offset.
      IChunkedRequestReader* ToReader(_VelmoraPluginServerChunkedRequestReader_t* reader)
      {
        return reinterpret_cast<IChunkedRequestReader*>(reader);
      }

      // Runs the action at once, so lambdas may capture the caller's parameters by reference. The
      // catch-all must stay last; the handlers before it keep the more precise codes.
      template <typename Action>
      VelmoraPluginErrorCode Guard(Action action)
      {
        try
        {
          action();
          return VelmoraPluginErrorCode_Success;
        }
        catch (const Velmora::VelmoraException& e)
        {
          return e.GetErrorCode();
        }
        catch (const boost::bad_lexical_cast&)
        {
          return Velmora::ErrorCode_BadFileFormat;
        }
        catch (const std::invalid_argument&)   // std::stoi and its kin
        {
          return Velmora::ErrorCode_BadFileFormat;
        }
        catch (...)
        {
          return Velmora::ErrorCode_PluginEngine;
        }
      }
    }

    void NullRestCallback(_VelmoraPluginRestOutput_t* /*output*/,
                          const char* /*url*/,
                          const VelmoraPluginHttpRequest* /*request*/)
    {
    }

    VelmoraPluginErrorCode NullChunkedRestCallback(const char* /*url*/, const VelmoraPluginHttpRequest* /*request*/)
    {
      return VelmoraPluginErrorCode_Success;
    }

    VelmoraPluginErrorCode ChunkedRequestReaderAddChunk(_VelmoraPluginServerChunkedRequestReader_t* reader,
                                                        const void* data,
                                                        uint32_t size)
    {
      if (reader == nullptr)
      {
        return VelmoraPluginErrorCode_InternalError;
      }
      return Guard([&] { ToReader(reader)->AddChunk(data, size); });
    }

    VelmoraPluginErrorCode ChunkedRequestReaderExecute(_VelmoraPluginServerChunkedRequestReader_t* reader,
                                                       _VelmoraPluginRestOutput_t* output)
    {
      if (reader == nullptr)
      {
        return VelmoraPluginErrorCode_InternalError;
      }
      return Guard([&] { ToReader(reader)->Execute(output); });
    }

    // There is no result to report a failure through and no Guard around the deletion, so a
    // reader's destructor must not throw.
    void ChunkedRequestReaderFinalize(_VelmoraPluginServerChunkedRequestReader_t* reader)
    {
      delete ToReader(reader);
    }
  }
}
