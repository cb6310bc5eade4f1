#pragma once

#include "Sdk/DatabaseConstraintRecord.h"
#include "VelmoraFramework/Sources/DicomTag.h"
#include "VelmoraFramework/Sources/Enumerations.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Velmora
{
  // Kind of comparison of one constraint, in the framework's numbering.
  enum ConstraintType : int32_t
  {
    ConstraintType_Equal = 0,
    ConstraintType_LessOrEqual = 1,
    ConstraintType_GreaterOrEqual = 2,
    ConstraintType_Wildcard = 3,  // "*" any run of characters, "?" one character
    ConstraintType_List = 4       // equal to one of the values, any number of them
  };

  namespace Plugins
  {
    // Between the framework's numbering (ResourceType 1-4, ConstraintType 0-4)
    // and the host's (VelmoraPluginResourceType 0-3, VelmoraPluginConstraintType
    // 1-5). Any other input throws ErrorCode_ParameterOutOfRange.
    VelmoraPluginResourceType Convert(ResourceType type);
    ResourceType Convert(VelmoraPluginResourceType type);
    VelmoraPluginConstraintType Convert(ConstraintType type);
    ConstraintType Convert(VelmoraPluginConstraintType type);
  }

  // One tag constraint of a lookup. Built once per request, read-only after.
  // Invariant: every type but ConstraintType_List holds exactly one value; a
  // list holds any number, none included. Values are kept byte for byte.
  class DatabaseConstraint
  {
  public:
    // Throws ErrorCode_ParameterOutOfRange when the invariant does not hold.
    DatabaseConstraint(ResourceType level,
                       const DicomTag& tag,
                       bool isIdentifier,
                       ConstraintType type,
                       const std::vector<std::string>& values,
                       bool caseSensitive,
                       bool mandatory);

    // From the host's record. An unknown level or type, or a count of values
    // that breaks the invariant, throws ErrorCode_ParameterOutOfRange; a null
    // values array or value while the count is above 0 throws
    // ErrorCode_NullPointer.
    explicit DatabaseConstraint(const VelmoraPluginDatabaseConstraint& constraint);

    ResourceType GetLevel() const { return level_; }
    const DicomTag& GetTag() const { return tag_; }
    bool IsIdentifier() const { return isIdentifier_; }
    ConstraintType GetConstraintType() const { return constraintType_; }
    size_t GetValuesCount() const { return values_.size(); }
    bool IsCaseSensitive() const { return caseSensitive_; }
    bool IsMandatory() const { return mandatory_; }

    // Throws ErrorCode_ParameterOutOfRange for an index past the last value.
    const std::string& GetValue(size_t index) const;

    // Throws ErrorCode_BadSequenceOfCalls unless there is exactly one value.
    const std::string& GetSingleValue() const;

    // Fills a host record that points into this constraint's values through
    // `tmpValues` (resized here): the record stays valid only while both this
    // constraint and `tmpValues` live unchanged. `values` is null when there
    // are no values; padding bytes are zero.
    void EncodeForPlugins(VelmoraPluginDatabaseConstraint& constraint,
                          std::vector<const char*>& tmpValues) const;

  private:
    ResourceType level_;
    DicomTag tag_;
    bool isIdentifier_;
    ConstraintType constraintType_;
    std::vector<std::string> values_;
    bool caseSensitive_;
    bool mandatory_;
  };
}
