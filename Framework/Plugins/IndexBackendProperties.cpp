// IndexBackend: global and per-server properties, the protection of patients
// and their recycling order, and the statistics of the index.

#include "Framework/Plugins/IndexBackend.h"

#include "Framework/Common/DialectTexts.h"
#include "Framework/Common/Utf8StringValue.h"
#include "Framework/Plugins/IndexBackendInternal.h"
#include "Framework/Plugins/RowLimitedTexts.h"
#include "VelmoraFramework/Sources/Logging.h"

#include <boost/lexical_cast.hpp>

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;
  using namespace IndexBackendInternal;

  namespace
  {
    // Executes the read-only statement; false without a row or for a NULL value.
    bool ReadGlobalProperty(std::string& target,
                            TypedStatement& statement,
                            std::initializer_list<StatementParameter> parameters)
    {
      const bool found = ExecuteRead(statement, parameters);
      // Asks for text before the value is fetched, so that the switch below normally meets either
      // a string or NULL.
      statement.SetResultFieldType(0, ValueType_Utf8String);

      if (!found)
      {
        return false;
      }

      const IValue& value = statement.GetResultField(0);

      switch (value.GetType())
      {
        // A NULL value counts as a property that is not set; the target keeps its content, as it
        // does without a row.
        case ValueType_Null:
          return false;

        case ValueType_Utf8String:
          target = dynamic_cast<const Utf8StringValue&>(value).GetContent();
          return true;

        default:
          throw VelmoraException(Velmora::ErrorCode_DatabaseEngine);
      }
    }

    // The texts of a statement that reads one count or sum: "SELECT " + the
    // aggregate + the rest. MySQL and PostgreSQL give COUNT and SUM types of
    // their own (PostgreSQL's SUM of a BIGINT is a NUMERIC), so there the
    // aggregate is cast to a 64-bit integer. Built once per site, as a
    // function-local static, and only read afterwards.
    const char* const COUNT_ON_MYSQL = "UNSIGNED INT";
    // In MySQL both spellings name the same unsigned 64-bit cast, as INT and INTEGER are synonyms.
    const char* const SUM_ON_MYSQL = "UNSIGNED INTEGER";

    // Not copyable, and meant to live as long as the site that uses it. The rest of the statement
    // must begin with a space, because it is appended directly after the aggregate or its cast.
    class AggregateTexts : public boost::noncopyable
    {
    private:
      const std::string cast64OnMySQL_;
      const std::string cast64OnPostgreSQL_;
      const std::string plain_;
      // Built from the c_str() of the three strings above. Members are initialised in order of
      // declaration, so it has to stay after them.
      const DialectTexts texts_;

    public:
      // For "COUNT(*)" and " FROM Resources", MySQL gets "SELECT CAST(COUNT(*) AS UNSIGNED INT)
      // FROM Resources", PostgreSQL "SELECT CAST(COUNT(*) AS BIGINT) FROM Resources", and SQLite
      // and SQL Server the plain "SELECT COUNT(*) FROM Resources".
      AggregateTexts(const std::string& aggregate, const char* typeOnMySQL, const std::string& rest) :
        cast64OnMySQL_("SELECT CAST(" + aggregate + " AS " + typeOnMySQL + ")" + rest),
        cast64OnPostgreSQL_("SELECT CAST(" + aggregate + " AS BIGINT)" + rest),
        plain_("SELECT " + aggregate + rest),
        texts_{cast64OnMySQL_.c_str(), cast64OnPostgreSQL_.c_str(), plain_.c_str(), plain_.c_str()}
      {
      }

      const char* Get(DatabaseManager& manager) const
      {
        return texts_.Get(manager);
      }
    };

    // The one value of the one row of a read-only statement.
    uint64_t ReadCount(TypedStatement& statement,
                       std::initializer_list<StatementParameter> parameters)
    {
      // The result can be ignored: an aggregate without GROUP BY answers one row even when the
      // table is empty.
      ExecuteRead(statement, parameters);
      statement.SetResultFieldType(0, ValueType_Integer64);
      return static_cast<uint64_t>(statement.ReadInteger64(0));
    }

    // Read-only; the first row's patient, or false without a row.
    bool ReadPatientToRecycle(int64_t& patient,
                              TypedStatement& statement,
                              std::initializer_list<StatementParameter> parameters)
    {
      // Without a row the patient is left as it was, so callers may use it only after true.
      if (!ExecuteRead(statement, parameters))
      {
        return false;
      }

      patient = statement.ReadInteger64(0);
      return true;
    }
  }


  // ---- Properties -----------------------------------------------------------

  bool IndexBackend::LookupGlobalProperty(std::string& target,
                                          DatabaseManager& manager,
                                          const char* serverIdentifier,
                                          int32_t property)
  {
    const std::string server = RequiredText(serverIdentifier);

    // An empty server identifier means the property is global and lives in a table of its own.
    // SetGlobalProperty makes the same choice, and both must agree or a stored value would not be
    // found again.
    if (server.empty())
    {
      TypedStatement statement(STATEMENT_FROM_HERE, manager,
                               "SELECT value FROM GlobalProperties WHERE property=${property}");
      return ReadGlobalProperty(target, statement, {{"property", property}});
    }
    else
    {
      TypedStatement statement(STATEMENT_FROM_HERE, manager,
                               "SELECT value FROM ServerProperties WHERE server=${server} AND property=${property}");
      return ReadGlobalProperty(target, statement, {{"server", server}, {"property", property}});
    }
  }


  // Creates or overwrites a property. Outside SQLite the delete has to precede the insert, which
  // would otherwise meet the old row; deleting a property that is not there does nothing, so the
  // first write takes the same path.
  void IndexBackend::SetGlobalProperty(DatabaseManager& manager,
                                       const char* serverIdentifier,
                                       int32_t property,
                                       const char* utf8)
  {
    const std::string server = RequiredText(serverIdentifier);
    const std::string value = RequiredText(utf8);

    // SQLite replaces the row in one statement; the others delete it first.
    const bool replaces = (manager.GetDatabase().GetDialect() == Dialect_SQLite);

    if (server.empty())
    {
      if (!replaces)
      {
        ExecuteStatement(STATEMENT_FROM_HERE, manager,
                         "DELETE FROM GlobalProperties WHERE property=${property}",
                         {{"property", property}});
      }

      static const char* const insert = "INSERT INTO GlobalProperties VALUES (${property}, ${value})";
      // In SQLite, OR REPLACE acts on a conflict with a unique key, so it overwrites only if the
      // table is keyed by property.
      static const DialectTexts texts = {
        insert, insert,  // MySQL, PostgreSQL
        "INSERT OR REPLACE INTO GlobalProperties VALUES (${property}, ${value})",  // SQLite
        insert  // SQL Server
      };

      ExecuteStatement(STATEMENT_FROM_HERE, manager,
                       texts.Get(manager), {{"property", property}, {"value", value}});
    }
    else
    {
      if (!replaces)
      {
        ExecuteStatement(STATEMENT_FROM_HERE, manager,
                         "DELETE FROM ServerProperties WHERE server=${server} AND property=${property}",
                         {{"server", server}, {"property", property}});
      }

      static const char* const insert =
        "INSERT INTO ServerProperties VALUES (${server}, ${property}, ${value})";
      // Here the conflicting key has to be the pair of server and property; a key on the property
      // alone would make servers replace each other's values.
      static const DialectTexts texts = {
        insert, insert,  // MySQL, PostgreSQL
        "INSERT OR REPLACE INTO ServerProperties VALUES (${server}, ${property}, ${value})",  // SQLite
        insert  // SQL Server
      };

      ExecuteStatement(STATEMENT_FROM_HERE, manager, texts.Get(manager),
                       {{"server", server}, {"property", property}, {"value", value}});
    }
  }


  void IndexBackend::SetGlobalIntegerProperty(DatabaseManager& manager,
                                              const char* serverIdentifier,
                                              int32_t property,
                                              int32_t value)
  {
    // Stored as decimal text, such as "-5", the form LookupGlobalIntegerProperty accepts. The
    // local string keeps the pointer valid during the call.
    const std::string text = std::to_string(value);
    SetGlobalProperty(manager, serverIdentifier, property, text.c_str());
  }


  // False means that the property is missing or NULL. A stored text that is not a 32-bit integer
  // throws instead, and in both cases the target keeps its value.
  bool IndexBackend::LookupGlobalIntegerProperty(int32_t& target,
                                                 DatabaseManager& manager,
                                                 const char* serverIdentifier,
                                                 int32_t property)
  {
    std::string text;

    if (!LookupGlobalProperty(text, manager, serverIdentifier, property))
    {
      return false;
    }

    // Whole text only: an optional sign, then digits, within 32 bits.
    size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    // Requires at least one character after the sign, which refuses an empty text as well as a
    // lone "+" or "-".
    bool valid = (text.size() > start);

    // Stops at the first character that is not a digit, so " 12", "1.5" and "12a" are all refused.
    for (size_t i = start; valid && i < text.size(); i++)
    {
      valid = (text[i] >= '0' && text[i] <= '9');
    }

    if (valid)
    {
      // Digits alone do not guarantee the range: "2147483648" passes the loop, but the conversion
      // throws, and the empty handler lets control fall through to the error below.
      try
      {
        target = boost::lexical_cast<int32_t>(text);  // refuses values outside 32 bits
        return true;
      }
      catch (boost::bad_lexical_cast&)
      {
      }
    }

    // Reached by empty, malformed and out-of-range texts alike.
    LOG(ERROR) << "Corrupted PostgreSQL database";
    throw VelmoraException(Velmora::ErrorCode_DatabaseEngine);
  }


  // ---- Protection and recycling order ---------------------------------------

  bool IndexBackend::IsProtectedPatient(DatabaseManager& manager,
                                        int64_t id)
  {
    // Protection is the absence of a row in PatientRecyclingOrder. An id that belongs to no
    // patient is therefore reported as protected too.
    TypedStatement statement(STATEMENT_FROM_HERE, manager,
                             "SELECT * FROM PatientRecyclingOrder WHERE patientId = ${id}");
    return !ExecuteRead(statement, {{"id", id}});
  }


  void IndexBackend::SetProtectedPatient(DatabaseManager& manager,
                                         int64_t id,
                                         bool isProtected)
  {
    if (isProtected)
    {
      // Taking the patient out of the order is what protects it; repeating this on a protected
      // patient deletes nothing.
      ExecuteStatement(STATEMENT_FROM_HERE, manager,
                       "DELETE FROM PatientRecyclingOrder WHERE patientId=${id}",
                       {{"id", id}});
    }
    else if (IsProtectedPatient(manager, id))
    {
      // The new row takes a new sequence number at the end of the order, so a patient that loses
      // its protection is the last candidate for recycling. The test above prevents a second row
      // for the same patient.
      ExecuteStatement(STATEMENT_FROM_HERE, manager,
                       "INSERT INTO PatientRecyclingOrder VALUES(${AUTOINCREMENT} ${id})",
                       {{"id", id}});
    }
    else
    {
      // Already unprotected: the patient keeps its place in the order.
    }
  }


  // Picks the patient with the lowest sequence number, the one tagged or unprotected longest ago.
  // False when the order is empty, for instance when all patients are protected.
  bool IndexBackend::SelectPatientToRecycle(int64_t& patient,
                                            DatabaseManager& manager)
  {
    static const RowLimitedTexts texts("SELECT patientId FROM PatientRecyclingOrder ORDER BY seq ASC ", "1");

    TypedStatement statement(STATEMENT_FROM_HERE, manager, texts.Get(manager));
    return ReadPatientToRecycle(patient, statement, {});
  }


  // The same choice with one patient left out; false also when that patient is the only one in the
  // order.
  bool IndexBackend::SelectPatientToRecycle(int64_t& patient,
                                            DatabaseManager& manager,
                                            int64_t patientToAvoid)
  {
    static const RowLimitedTexts texts(
      "SELECT patientId FROM PatientRecyclingOrder WHERE patientId != ${id} ORDER BY seq ASC ", "1");

    TypedStatement statement(STATEMENT_FROM_HERE, manager, texts.Get(manager));
    return ReadPatientToRecycle(patient, statement, {{"id", patientToAvoid}});
  }


  // Moves the patient to the end of the recycling order. With rows 3 for A, 5 for B and 8 for C,
  // tagging A reads rows 3 and 5, deletes row 3 and inserts A again after C. Tagging C reads row 8
  // alone and changes nothing.
  void IndexBackend::TagMostRecentPatient(DatabaseManager& manager,
                                          int64_t patient)
  {
    int64_t seq;

    {
      // Two rows are enough: the first is the patient's own, and the second only shows that a
      // newer one exists. For a patient outside the order the subquery yields NULL, the comparison
      // matches nothing, and no row comes back.
      static const RowLimitedTexts texts(
        "SELECT * FROM PatientRecyclingOrder WHERE seq >= "
        "(SELECT seq FROM PatientRecyclingOrder WHERE patientId=${id}) ORDER BY seq ", "2");

      TypedStatement statement(STATEMENT_FROM_HERE, manager, texts.Get(manager));

      if (!ExecuteRead(statement, {{"id", patient}}))
      {
        return;  // Protected or unknown patient
      }

      // Column 0 of the table is the sequence number; it must be read before Next leaves the
      // patient's row.
      seq = statement.ReadInteger64(0);
      statement.Next();

      if (statement.IsDone())
      {
        return;  // Already the most recent patient
      }
    }

    // The reading statement ended with the block above, before the table is changed. Deleting by
    // sequence number removes exactly the row found there, and doing so before the insert avoids
    // two rows for one patient.
    ExecuteStatement(STATEMENT_FROM_HERE, manager, "DELETE FROM PatientRecyclingOrder WHERE seq=${seq}",
                     {{"seq", seq}});
    ExecuteStatement(STATEMENT_FROM_HERE, manager,
                     "INSERT INTO PatientRecyclingOrder VALUES(${AUTOINCREMENT} ${id})",
                     {{"id", patient}});
  }


  // ---- Statistics -----------------------------------------------------------

  uint64_t IndexBackend::GetResourcesCount(DatabaseManager& manager,
                                           VelmoraPluginResourceType level)
  {
    // The level is a parameter, so one set of texts, built on the first call, serves all levels.
    static const AggregateTexts texts("COUNT(*)", COUNT_ON_MYSQL, " FROM Resources WHERE resourceType=${type}");
    TypedStatement statement(STATEMENT_FROM_HERE, manager, texts.Get(manager));
    return ReadCount(statement, {{"type", level}});
  }


  uint64_t IndexBackend::GetTotalCompressedSize(DatabaseManager& manager)
  {
    // SUM over no rows is NULL; COALESCE turns it into 0, so an index without attachments reports
    // a size of 0.
    static const AggregateTexts texts("COALESCE(SUM(compressedSize), 0)", SUM_ON_MYSQL, " FROM AttachedFiles");
    TypedStatement statement(STATEMENT_FROM_HERE, manager, texts.Get(manager));
    return ReadCount(statement, {});
  }


  uint64_t IndexBackend::GetTotalUncompressedSize(DatabaseManager& manager)
  {
    // As for the compressed size, COALESCE covers the empty table.
    static const AggregateTexts texts("COALESCE(SUM(uncompressedSize), 0)", SUM_ON_MYSQL, " FROM AttachedFiles");
    TypedStatement statement(STATEMENT_FROM_HERE, manager, texts.Get(manager));
    return ReadCount(statement, {});
  }


  uint64_t IndexBackend::GetAllResourcesCount(DatabaseManager& manager)
  {
    static const AggregateTexts texts("COUNT(*)", COUNT_ON_MYSQL, " FROM Resources");
    TypedStatement statement(STATEMENT_FROM_HERE, manager, texts.Get(manager));
    return ReadCount(statement, {});
  }


  uint64_t IndexBackend::GetUnprotectedPatientsCount(DatabaseManager& manager)
  {
    // Counts rows, which equals the number of patients because SetProtectedPatient and
    // TagMostRecentPatient keep one row for each.
    static const AggregateTexts texts("COUNT(*)", COUNT_ON_MYSQL, " FROM PatientRecyclingOrder");
    TypedStatement statement(STATEMENT_FROM_HERE, manager, texts.Get(manager));
    return ReadCount(statement, {});
  }
}
