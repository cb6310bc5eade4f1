// Operating-system helpers of the framework: free functions without shared
// state, callable from any thread.
#pragma once

#include <string>

namespace Velmora
{
  namespace SystemToolbox
  {
    // ---- Process ----------------------------------------------------------

    // The absolute path of the running executable; raises
    // ErrorCode_CannotGetExecutablePath when it cannot be read.
    std::string GetPathToExecutable();

    int GetProcessId();
  }
}
