// The start-up shared by the plug-ins of this family: binds logging and the
// host-service wrapper to the host context, applies the host version tests and
// publishes the plug-in's description.
#pragma once

#include "Sdk/PluginContext.h"

namespace VelmoraDatabases
{
  // Run first by the initialisation entry point. dbms names the database
  // engine in messages ("ODBC"); isIndex is true for an index plug-in, false
  // for a storage area. False, after an ERROR, when the host is older than
  // 0.9.5. From 1.4.0 on, a second statement in one implicit transaction is
  // refused; below 1.9.2 a performance WARNING is logged (index only).
  // Raises VelmoraException when the wrapper refuses the context (null: 35;
  // a second initialisation: 6).
  bool InitializePlugin(_VelmoraPluginContext_t* context,
                        const char* dbms,
                        bool isIndex);
}
