// The host version test of the start-up and of the back-end registration.
#pragma once

namespace VelmoraDatabases
{
  // Whether the host version text is "mainline" (the whole text) or reads as
  // three numbers ("%4d.%4d.%4d") that are at least major.minor.revision,
  // compared number by number. A text that is not three numbers counts as
  // too old; null as well.
  bool IsHostVersionAtLeast(const char* hostVersion,
                            int major,
                            int minor,
                            int revision);
}
