// Asks the host whether a DICOM data set matches a C-FIND query (a matcher
// that the host builds from the query's DICOM bytes, owned) or a worklist
// query (borrowed, never released). Not copyable; one caller at a time.
#pragma once

#include "Sdk/ImageRecords.h"

#include <cstdint>

namespace VelmoraPlugins
{
  class FindMatcher
  {
  public:
    // Error 3 for a null query.
    explicit FindMatcher(const _VelmoraPluginWorklistQuery_t* worklist);

    // A matcher of the query's DICOM bytes; error -1 when the host refuses.
    FindMatcher(const void* query, uint32_t size);

    FindMatcher(const FindMatcher&) = delete;
    FindMatcher& operator=(const FindMatcher&) = delete;

    // Releases the matcher; never throws.
    ~FindMatcher();

    // False when the host refuses the call; error -1 for an answer other than
    // 0 and 1.
    bool IsMatch(const void* dicom, uint32_t size) const;

  private:
    void SetupDicom(const void* query, uint32_t size);

    _VelmoraPluginFindMatcher_t* matcher_;
    const _VelmoraPluginWorklistQuery_t* worklist_;
  };
}
