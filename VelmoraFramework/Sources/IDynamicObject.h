// A heap object that its owner deletes through the virtual destructor; what a
// SharedMessageQueue holds.
#pragma once

namespace Velmora
{
  class IDynamicObject
  {
  public:
    IDynamicObject() = default;

    IDynamicObject(const IDynamicObject&) = delete;
    IDynamicObject& operator=(const IDynamicObject&) = delete;

    virtual ~IDynamicObject()
    {
    }
  };
}
