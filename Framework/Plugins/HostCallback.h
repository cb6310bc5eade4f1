// How every callback of the host's tables runs its work. Nothing C++ crosses
// the host boundary: the host gets 0 or an error code, never an exception.
#pragma once

#include "Framework/Plugins/CallbackExceptions.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <string>

namespace VelmoraDatabases
{
  // The whole of one callback whose first argument designates "target" (an
  // adapter or a host transaction; its GetContext() receives the error
  // messages). A null target gives 35 before anything runs. Otherwise
  // body(*target) runs: 0 when it returns, else the host code of what it
  // raised (TranslateCurrentException). Never throws.
  template <typename Target, typename Body>
  VelmoraPluginErrorCode RunHostCallback(Target* target,
                                         const Body& body)
  {
    if (target == nullptr)
    {
      return VelmoraPluginErrorCode_NullPointer;
    }

    try
    {
      body(*target);
      return VelmoraPluginErrorCode_Success;
    }
    catch (...)
    {
      return TranslateCurrentException(target->GetContext());
    }
  }


  // As above, for a target that must also be the current one (the registered
  // adapter): any other non-null target gives 6 before anything runs, since
  // it may have been freed.
  template <typename Target, typename Body>
  VelmoraPluginErrorCode RunHostCallback(Target* target,
                                         const Target* current,
                                         const Body& body)
  {
    if (target != nullptr && target != current)
    {
      return VelmoraPluginErrorCode_BadSequenceOfCalls;
    }

    return RunHostCallback(target, body);
  }


  // An argument that the host must give: null is ErrorCode_NullPointer.
  template <typename T>
  T& Required(T* pointer)
  {
    if (pointer == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_NullPointer);
    }
    return *pointer;
  }


  // A text that the host must give, copied: null is ErrorCode_NullPointer
  // (a std::string built from a null pointer would crash the host process).
  inline std::string RequiredText(const char* text)
  {
    return &Required(text);
  }


  // body(back-end, manager) on a connection that the adapter lends for the
  // call (its DatabaseAccessor), given back when the body ends.
  template <typename Adapter, typename Body>
  void OnLentConnection(Adapter& adapter,
                        const Body& body)
  {
    typename Adapter::DatabaseAccessor accessor(adapter);
    body(adapter.GetBackend(), accessor.GetManager());
  }


  // As above, body(back-end, manager, *argument) with a record or
  // out-argument of the host, checked (Required) before any connection is
  // lent.
  template <typename Adapter, typename Argument, typename Body>
  void OnLentConnection(Adapter& adapter,
                        Argument* argument,
                        const Body& body)
  {
    Argument& given = Required(argument);
    typename Adapter::DatabaseAccessor accessor(adapter);
    body(adapter.GetBackend(), accessor.GetManager(), given);
  }
}
