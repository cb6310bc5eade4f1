// The demonstration job of velmora-standin-host: the plug-in, driven as the
// host drives it, stores a synthetic set of patients, studies, series and
// instances, runs lookups, pages the change log, deletes a patient, and
// prints a summary with timings.
#pragma once

#include "Tests/Host/Program/ProgramOptions.h"

namespace OdbcIndexTests
{
  extern const char* const DEMO_ARGUMENTS;
  extern const char* const DEMO_SUMMARY;

  // 0 when every step succeeded and the plug-in gave all host memory back.
  int RunDemoCommand(const ProgramOptions& options);
}
