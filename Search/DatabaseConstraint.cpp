/*
 * Holds one search constraint and translates it to and from the record exchanged with the host.
 * Incoming records are checked field by field, renumbered and copied, so the object does not
 * depend on the host's memory afterwards. Outgoing records go the other way but only borrow: they
 * point to the object's own strings through an array supplied by the caller. The Convert overloads
 * are the one place where the two numberings meet, and both directions pass through them.
 */
#include "Search/DatabaseConstraint.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>

namespace Velmora
{
  namespace
  {
    // The host may write any 32-bit number into an enumeration field, and
    // loading a number outside the C enumeration's range as that type is
    // undefined: such fields are read as plain integers and checked first.
    template <typename Enumeration>
    int32_t ReadHostNumber(const Enumeration& field)
    {
      // Guarantees that the copy below covers the whole field and reads nothing beyond it.
      static_assert(sizeof(Enumeration) == sizeof(int32_t), "32-bit host enumeration");
      int32_t value;
      memcpy(&value, &field, sizeof(value));
      return value;
    }

    ResourceType ReadLevel(const VelmoraPluginDatabaseConstraint& constraint)
    {
      const int32_t level = ReadHostNumber(constraint.level);

      // Checked on the plain integer, before the cast. The bounds are the host's 0 to 3, so 4 is
      // refused here although it is a valid number on the framework side.
      if (level < VelmoraPluginResourceType_Patient ||
          level > VelmoraPluginResourceType_Instance)
      {
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
      }

      return Plugins::Convert(static_cast<VelmoraPluginResourceType>(level));
    }

    ConstraintType ReadConstraintType(const VelmoraPluginDatabaseConstraint& constraint)
    {
      const int32_t type = ReadHostNumber(constraint.type);

      // The host counts from 1, so a type left at 0 is refused here, although 0 means
      // ConstraintType_Equal in the framework's numbering.
      if (type < VelmoraPluginConstraintType_Equal ||
          type > VelmoraPluginConstraintType_List)
      {
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
      }

      return Plugins::Convert(static_cast<VelmoraPluginConstraintType>(type));
    }
  }


  namespace Plugins
  {
    VelmoraPluginResourceType Convert(ResourceType type)
    {
      // Mapped by name because the numberings differ: a plain cast would turn the framework's
      // highest level, 4, into a number outside the host's 0 to 3. A new level needs a case in
      // both directions.
      switch (type)
      {
        case ResourceType_Patient:
          return VelmoraPluginResourceType_Patient;
        case ResourceType_Study:
          return VelmoraPluginResourceType_Study;
        case ResourceType_Series:
          return VelmoraPluginResourceType_Series;
        case ResourceType_Instance:
          return VelmoraPluginResourceType_Instance;
        default:
          throw VelmoraException(ErrorCode_ParameterOutOfRange);
      }
    }

    ResourceType Convert(VelmoraPluginResourceType type)
    {
      switch (type)
      {
        case VelmoraPluginResourceType_Patient:
          return ResourceType_Patient;
        case VelmoraPluginResourceType_Study:
          return ResourceType_Study;
        case VelmoraPluginResourceType_Series:
          return ResourceType_Series;
        case VelmoraPluginResourceType_Instance:
          return ResourceType_Instance;
        // ReadLevel has already excluded numbers outside the range; this branch protects callers
        // that convert a host value directly.
        default:
          throw VelmoraException(ErrorCode_ParameterOutOfRange);
      }
    }

    VelmoraPluginConstraintType Convert(ConstraintType type)
    {
      // A cast would fail here as well: ConstraintType_Equal is 0, which lies below the host's
      // first number, 1.
      switch (type)
      {
        case ConstraintType_Equal:
          return VelmoraPluginConstraintType_Equal;
        case ConstraintType_LessOrEqual:
          return VelmoraPluginConstraintType_LessOrEqual;
        case ConstraintType_GreaterOrEqual:
          return VelmoraPluginConstraintType_GreaterOrEqual;
        case ConstraintType_Wildcard:
          return VelmoraPluginConstraintType_Wildcard;
        case ConstraintType_List:
          return VelmoraPluginConstraintType_List;
        default:
          throw VelmoraException(ErrorCode_ParameterOutOfRange);
      }
    }

    ConstraintType Convert(VelmoraPluginConstraintType type)
    {
      switch (type)
      {
        case VelmoraPluginConstraintType_Equal:
          return ConstraintType_Equal;
        case VelmoraPluginConstraintType_LessOrEqual:
          return ConstraintType_LessOrEqual;
        case VelmoraPluginConstraintType_GreaterOrEqual:
          return ConstraintType_GreaterOrEqual;
        case VelmoraPluginConstraintType_Wildcard:
          return ConstraintType_Wildcard;
        case VelmoraPluginConstraintType_List:
          return ConstraintType_List;
        default:
          throw VelmoraException(ErrorCode_ParameterOutOfRange);
      }
    }
  }


  DatabaseConstraint::DatabaseConstraint(ResourceType level,
                                         const DicomTag& tag,
                                         bool isIdentifier,
                                         ConstraintType type,
                                         const std::vector<std::string>& values,
                                         bool caseSensitive,
                                         bool mandatory) :
    level_(level),
    tag_(tag),
    isIdentifier_(isIdentifier),
    constraintType_(type),
    values_(values),
    caseSensitive_(caseSensitive),
    mandatory_(mandatory)
  {
    // An Equal constraint with no value or with two is refused, while a list passes with any
    // count. GetSingleValue can therefore be used on every type but a list without testing the
    // count.
    if (type != ConstraintType_List &&
        values_.size() != 1)
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }


  // Members are initialised in the order of their declaration, so a bad level is reported before a
  // bad type, and constraintType_ is ready when the body tests it. Any non-zero flag counts as
  // true.
  DatabaseConstraint::DatabaseConstraint(const VelmoraPluginDatabaseConstraint& constraint) :
    level_(ReadLevel(constraint)),
    tag_(constraint.tagGroup, constraint.tagElement),
    isIdentifier_(constraint.isIdentifierTag != 0),
    constraintType_(ReadConstraintType(constraint)),
    caseSensitive_(constraint.isCaseSensitive != 0),
    mandatory_(constraint.isMandatory != 0)
  {
    // Comes before the pointer checks, so an Equal record with count 0 and a null array is
    // reported as out of range rather than as a null pointer.
    if (constraintType_ != ConstraintType_List &&
        constraint.valuesCount != 1)
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }

    // A list with count 0 may come with a null array: this test lets it through and the loop below
    // does not run.
    if (constraint.valuesCount > 0 &&
        constraint.values == NULL)
    {
      throw VelmoraException(ErrorCode_NullPointer);
    }

    values_.reserve(constraint.valuesCount);

    for (uint32_t i = 0; i < constraint.valuesCount; i++)
    {
      if (constraint.values[i] == NULL)
      {
        throw VelmoraException(ErrorCode_NullPointer);
      }

      // Copies the characters up to the NUL, so the host's buffers are not needed once the
      // constructor returns.
      values_.push_back(constraint.values[i]);
    }
  }


  const std::string& DatabaseConstraint::GetValue(size_t index) const
  {
    // The returned reference leads into this object and must not outlive it.
    if (index >= values_.size())
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }

    return values_[index];
  }


  const std::string& DatabaseConstraint::GetSingleValue() const
  {
    // The count is what matters, not the type: a list holding exactly one value is accepted too.
    if (values_.size() != 1)
    {
      throw VelmoraException(ErrorCode_BadSequenceOfCalls);
    }

    return values_[0];
  }


  void DatabaseConstraint::EncodeForPlugins(VelmoraPluginDatabaseConstraint& constraint,
                                            std::vector<const char*>& tmpValues) const
  {
    // Has to come before the fields are filled, since it also clears the padding between them. If
    // a Convert call below throws, the record is left partly filled and must not be used.
    memset(&constraint, 0, sizeof(constraint));

    // Sized before any address is taken, because a later resize could move the array that the
    // record points to. Passing the same vector for another constraint invalidates the earlier
    // record.
    tmpValues.resize(values_.size());

    for (size_t i = 0; i < values_.size(); i++)
    {
      tmpValues[i] = values_[i].c_str();
    }

    constraint.level = Plugins::Convert(level_);
    constraint.tagGroup = tag_.GetGroup();
    constraint.tagElement = tag_.GetElement();
    constraint.isIdentifierTag = (isIdentifier_ ? 1 : 0);
    constraint.isCaseSensitive = (caseSensitive_ ? 1 : 0);
    constraint.isMandatory = (mandatory_ ? 1 : 0);
    constraint.type = Plugins::Convert(constraintType_);
    constraint.valuesCount = static_cast<uint32_t>(values_.size());
    // data() of an empty vector may be non-null, so null is chosen explicitly. For a list of "CT"
    // and "MR" the count is 2 and values[0] points to "CT".
    constraint.values = (tmpValues.empty() ? NULL : tmpValues.data());
  }
}
