// A decorator of a real connection factory for tests: every statement run on
// its connections is recorded as the driver receives it, then goes on,
// unchanged, to the inner connection.
#pragma once

#include "Framework/Common/IDatabaseFactory.h"
#include "Tests/Support/RecordedStatement.h"

#include <memory>

namespace OdbcIndexTests
{
  // The result owns `inner` and shares `recorder` with the caller.
  VelmoraDatabases::IDatabaseFactory* CreateRecordingFactory(VelmoraDatabases::IDatabaseFactory* inner,
                                                             std::shared_ptr<IExecutionRecorder> recorder);
}
