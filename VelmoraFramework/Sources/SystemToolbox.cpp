#include "VelmoraFramework/Sources/SystemToolbox.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <boost/filesystem.hpp>

#include <unistd.h>

namespace Velmora
{
  std::string SystemToolbox::GetPathToExecutable()
  {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    if (length < 0 || static_cast<size_t>(length) >= sizeof(path))
    {
      throw VelmoraException(ErrorCode_CannotGetExecutablePath);
    }

    return boost::filesystem::absolute(std::string(path, static_cast<size_t>(length))).string();
  }

  int SystemToolbox::GetProcessId()
  {
    return static_cast<int>(getpid());
  }
}
