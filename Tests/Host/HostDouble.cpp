/*
 * Plays the host towards the code under test: the C-style callbacks of one context lead into a
 * single object that records each request and then answers it. CallService recovers the object
 * from the context and passes on to Serve, which notes the call, looks for an installed handler
 * and otherwise falls back to a built-in answer. Configuration text leaves as a malloc'd block,
 * counted until FreeHostMemory takes it back. One non-recursive mutex guards calls, settings and
 * handlers; handlers are copied under it and run after its release. State outlives a single test,
 * so it stays until it is changed or cleared.
 */
#include "Tests/Host/HostDouble.h"

#include "Tests/Support/PasswordGuard.h"

#include "VelmoraFramework/Sources/Enumerations.h"
#include "VelmoraFramework/Sources/Logging.h"

#include <cstdlib>
#include <cstring>

namespace OdbcIndexTests
{
  HostDouble::HostDouble() :
    hostVersion_("mainline"),
    configuration_("{}"),
    expectedSchemaVersion_(6),
    outstandingAllocations_(0)
  {
    // CallService is static and receives only the context, so this pointer is its way back to the
    // object.
    context_.hostPrivate = this;
    context_.hostVersion = hostVersion_.c_str();
    context_.freeHostMemory = &HostDouble::FreeHostMemory;
    context_.callService = &HostDouble::CallService;
  }

  HostDouble& HostDouble::Instance()
  {
    // Built on first use, which C++11 makes thread-safe. The context is a member, so its address
    // stays the same from call to call.
    static HostDouble instance;
    return instance;
  }

  _VelmoraPluginContext_t* HostDouble::GetContext()
  {
    return &context_;
  }

  void HostDouble::InstallForLogging()
  {
    std::call_once(loggingInstalled_, [this]()
    {
      Velmora::Logging::InitializePluginContext(&context_);
      Velmora::Logging::EnableInfoLevel(true);
    });
  }

  std::vector<HostServiceCall> HostDouble::GetCalls() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy, so the caller can walk it while other threads go on recording.
    return calls_;
  }

  void HostDouble::ClearCalls()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

  std::vector<std::string> HostDouble::GetLogTexts(int32_t service) const
  {
    std::lock_guard<std::mutex> lock(mutex_);

    std::vector<std::string> texts;
    for (const HostServiceCall& call : calls_)
    {
      if (call.service == service)
      {
        texts.push_back(call.text);
      }
    }

    return texts;
  }

  std::string HostDouble::GetAllLogText() const
  {
    std::lock_guard<std::mutex> lock(mutex_);

    std::string all;
    for (const HostServiceCall& call : calls_)
    {
      if (call.service == HostService_LogInfo ||
          call.service == HostService_LogWarning ||
          call.service == HostService_LogError)
      {
        all += call.text + "\n";
      }
    }

    return all;
  }

  void HostDouble::SetConfiguration(const std::string& json)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    configuration_ = json;
  }

  void HostDouble::SetExpectedSchemaVersion(uint32_t version)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    expectedSchemaVersion_ = version;
  }

  void HostDouble::SetHostVersion(const std::string& version)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hostVersion_ = version;
    // Assigning may move the string's buffer, which would leave the context with a dangling
    // pointer if it were not set again here.
    context_.hostVersion = hostVersion_.c_str();
  }

  void HostDouble::SetServiceHandler(int32_t service, ServiceHandler handler)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handler)
    {
      handlers_[service] = handler;
    }
    else
    {
      handlers_.erase(service);
    }
  }

  size_t HostDouble::GetOutstandingAllocations() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return outstandingAllocations_;
  }

  void HostDouble::SetFreeHandler(FreeHandler handler)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    freeHandler_ = handler;
  }

  VelmoraPluginErrorCode HostDouble::CallService(_VelmoraPluginContext_t* context,
                                                 int32_t service,
                                                 const void* params)
  {
    if (context == nullptr || context->hostPrivate == nullptr)
    {
      return VelmoraPluginErrorCode_NullPointer;
    }

    return static_cast<HostDouble*>(context->hostPrivate)->Serve(service, params);
  }

  void HostDouble::FreeHostMemory(void* block)
  {
    if (block != nullptr)
    {
      // The callback receives just the block, without a context, so the host has to be found
      // through Instance().
      HostDouble& host = Instance();

      FreeHandler handler;
      {
        std::lock_guard<std::mutex> lock(host.mutex_);
        // Copied so that it can run unlocked: a handler that called back into this object would
        // otherwise deadlock on mutex_.
        handler = host.freeHandler_;
      }

      if (handler && handler(block))
      {
        return;
      }

      {
        std::lock_guard<std::mutex> lock(host.mutex_);
        // Expects a block from the configuration answer in Serve, the place that raises this
        // count. The count is unsigned, so lowering it at 0 would wrap round.
        host.outstandingAllocations_--;
      }

      free(block);
    }
  }

  VelmoraPluginErrorCode HostDouble::Serve(int32_t service, const void* params)
  {
    ServiceHandler handler;

    {
      std::lock_guard<std::mutex> lock(mutex_);

      HostServiceCall call;
      call.service = service;

      switch (service)
      {
        case HostService_LogInfo:
        case HostService_LogWarning:
        case HostService_LogError:
          call.text = (params != nullptr ? static_cast<const char*>(params) : "");
          break;

        case HostService_SetPluginProperty:
        {
          const SetPluginPropertyParams* p = static_cast<const SetPluginPropertyParams*>(params);
          if (p != nullptr && p->value != nullptr)
          {
            call.text = p->value;
          }
          break;
        }

        default:
          break;
      }

      // Recorded before an answer is chosen, so calls that a handler takes, that fail or that name
      // an unknown service are listed too.
      calls_.push_back(call);

      std::map<int32_t, ServiceHandler>::const_iterator found = handlers_.find(service);
      if (found != handlers_.end())
      {
        handler = found->second;
      }
    }

    if ((service == HostService_LogInfo ||
         service == HostService_LogWarning ||
         service == HostService_LogError) &&
        params != nullptr)
    {
      // Checked before the handler gets its turn, so installing one for a log service does not
      // bypass the password check.
      ExpectNoPasswordInLogLine(static_cast<const char*>(params));
    }

    if (handler)
    {
      return handler(params);
    }

    switch (service)
    {
      case HostService_LogInfo:
      case HostService_LogWarning:
      case HostService_LogError:
      case HostService_SetPluginProperty:
        return VelmoraPluginErrorCode_Success;

      case HostService_GetExpectedSchemaVersion:
      {
        const ExpectedSchemaVersionParams* p = static_cast<const ExpectedSchemaVersionParams*>(params);
        if (p == nullptr || p->result == nullptr)
        {
          return VelmoraPluginErrorCode_NullPointer;
        }

        // The lock of the recording block above has been released, so taking the mutex again here
        // cannot deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        *p->result = expectedSchemaVersion_;
        return VelmoraPluginErrorCode_Success;
      }

      case HostService_GetConfiguration:
      {
        const GetConfigurationParams* p = static_cast<const GetConfigurationParams*>(params);
        if (p == nullptr || p->result == nullptr)
        {
          return VelmoraPluginErrorCode_NullPointer;
        }

        std::lock_guard<std::mutex> lock(mutex_);
        // One byte more than the text for the closing NUL: the default configuration of two
        // characters takes 3 bytes.
        char* copy = static_cast<char*>(malloc(configuration_.size() + 1));
        if (copy == nullptr)
        {
          return Velmora::ErrorCode_OutOfMemory;
        }

        memcpy(copy, configuration_.c_str(), configuration_.size() + 1);
        // Counted only once the copy exists, so a failed malloc leaves no block to wait for.
        outstandingAllocations_++;
        *p->result = copy;
        return VelmoraPluginErrorCode_Success;
      }

      default:
        return Velmora::ErrorCode_UnknownPluginService;
    }
  }
}
