/*
 * Compares version numbers from major down, the first difference deciding: 1.10.0 passes for 1.9.2
 * because 10 exceeds 9, which a text comparison would miss.
 */
#include "Framework/Plugins/HostVersion.h"

#include <cstdio>
#include <cstring>

namespace VelmoraDatabases
{
  bool IsHostVersionAtLeast(const char* hostVersion,
                            int major,
                            int minor,
                            int revision)
  {
    if (hostVersion == nullptr)
    {
      return false;
    }

    if (std::strcmp(hostVersion, "mainline") == 0)
    {
      return true;
    }

    int hostMajor, hostMinor, hostRevision;
    // Text after the third number is ignored, so "1.9.2-x" counts as 1.9.2.
    if (std::sscanf(hostVersion, "%4d.%4d.%4d", &hostMajor, &hostMinor, &hostRevision) != 3)
    {
      return false;
    }

    if (hostMajor != major)
    {
      return hostMajor > major;
    }

    if (hostMinor != minor)
    {
      return hostMinor > minor;
    }

    return hostRevision >= revision;
  }
}
