#pragma once

namespace VelmoraDatabases
{
  // Global properties that the back-end itself uses; every other number
  // belongs to the host and passes through unchanged.
  enum GlobalProperty
  {
    GlobalProperty_DatabaseVersion = 1,   // schema version as decimal text ("6")
    GlobalProperty_LastChangeIndex = 10   // seq of the newest change, signed decimal text
  };
}
