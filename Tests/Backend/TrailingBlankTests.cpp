// Exact comparisons keep trailing blanks on every database: MariaDB's
// collations pad with blanks ("ABC" = "ABC "), SQLite and PostgreSQL do not,
// and the host expects one answer.
#include "Tests/Backend/BackendTest.h"

#include "Search/DatabaseConstraint.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>

using namespace VelmoraDatabases;
using Velmora::ConstraintType;
using Velmora::ConstraintType_Equal;
using Velmora::ConstraintType_GreaterOrEqual;
using Velmora::ConstraintType_LessOrEqual;
using Velmora::ConstraintType_List;
using Velmora::ConstraintType_Wildcard;

namespace OdbcIndexTests
{
  namespace
  {
    // Checks that equality, list, range and wildcard lookups treat "ABC", "ABC " and "ABC  " as
    // three different values on every database. SetUp stores each value under a patient named by
    // its position in storedValues, and Lookup turns the patients found back into values, so the
    // table can state its expectations as texts. There is one expected answer per row for all
    // databases, with no exception for any of them. Each row runs on the main tag and again on the
    // identifier tag.
    typedef std::vector<std::string> Texts;

    // As bytes: " ABC" < "ABC" < "ABC\t" < "ABC " < "ABC  " < "ABD" < "abc ".
    const Texts storedValues = {"ABC", "ABC ", "ABC  ", "abc ", " ABC", "ABC\t", "ABD"};
  }


  class TrailingBlankTest : public BackendTest
  {
  protected:
    virtual void SetUp() override
    {
      BackendTest::SetUp();
      if (IsSkipped() || HasFatalFailure())
      {
        return;
      }

      // Patient i holds value i, both as a main tag and as an identifier tag.
      InTransaction([&] {
        for (size_t i = 0; i < storedValues.size(); i++)
        {
          // The position is the public identifier: patient "1" holds "ABC " with one blank. Lookup
          // depends on this, so the order of storedValues may change but not this naming.
          const int64_t id = backend_->CreateResource(*manager_, std::to_string(i).c_str(),
                                                      VelmoraPluginResourceType_Patient);
          backend_->SetMainDicomTag(*manager_, id, 0x0010, 0x0010, storedValues[i].c_str());
          backend_->SetIdentifierTag(*manager_, id, 0x0010, 0x0020, storedValues[i].c_str());
        }
      });
    }

    // The stored values of the patients that the lookup answers, sorted.
    Texts Lookup(ConstraintType type, const Texts& values, bool caseSensitive, bool identifier)
    {
      const Velmora::DatabaseConstraint constraint(
        Velmora::ResourceType_Patient, Velmora::DicomTag(0x0010, identifier ? 0x0020 : 0x0010),
        identifier, type, values, caseSensitive, true);

      RecordingOutput output;
      backend_->LookupResources(output, *manager_, {constraint}, VelmoraPluginResourceType_Patient,
                                0, false);

      Texts matched;
      for (const std::pair<std::string, std::string>& answer : output.matchingResources)
      {
        // stoul() reverses the naming made in SetUp, and at() throws if an answer is no position
        // in the list.
        matched.push_back(storedValues.at(std::stoul(answer.first)));
      }
      // std::string compares bytes, whatever the database's collation, so the expected lists must
      // be written in that same order: a tab (9) comes before a blank (32).
      std::sort(matched.begin(), matched.end());
      return matched;
    }
  };


  TEST_P(TrailingBlankTest, ExactComparisonsKeepTrailingBlanks)
  {
    struct Row
    {
      const char* name;
      ConstraintType type;
      Texts values;
      bool caseSensitive;
      Texts expected;  // sorted as bytes
    };

    // With padding, "equal" would find "ABC", "ABC " and "ABC  " together, and "less or equal" to
    // "ABC" would let the longer ones in. The tab value tests the order: "ABC\t" is below "ABC ",
    // so it is found up to "ABC " but not from it. Case-insensitive rows ignore case and still
    // count blanks: "abc " finds "ABC " and "abc " but not "ABC", and "ABD " in a list does not
    // find "ABD". "ABC?" asks for exactly one more character, so "ABC  " with two blanks is left
    // out.
    const Row rows[] = {
      {"equal", ConstraintType_Equal, {"ABC"}, true, {"ABC"}},
      {"equal, one blank", ConstraintType_Equal, {"ABC "}, true, {"ABC "}},
      {"equal, two blanks", ConstraintType_Equal, {"ABC  "}, true, {"ABC  "}},
      {"equal, case-insensitive", ConstraintType_Equal, {"abc"}, false, {"ABC"}},
      {"equal, case-insensitive, one blank", ConstraintType_Equal, {"abc "}, false, {"ABC ", "abc "}},
      {"list", ConstraintType_List, {"ABC", "ABC  "}, true, {"ABC", "ABC  "}},
      {"list of a blank value", ConstraintType_List, {"ABC "}, true, {"ABC "}},
      {"list, a value twice: answered once", ConstraintType_List, {"ABC", "ABC", "ABD"}, true, {"ABC", "ABD"}},
      {"list, another case", ConstraintType_List, {"abc"}, true, {}},
      {"list, case-insensitive", ConstraintType_List, {"abc", "ABD "}, false, {"ABC"}},
      {"less or equal", ConstraintType_LessOrEqual, {"ABC"}, true, {" ABC", "ABC"}},
      {"less or equal, one blank", ConstraintType_LessOrEqual, {"ABC "}, true, {" ABC", "ABC", "ABC\t", "ABC "}},
      {"greater or equal, one blank", ConstraintType_GreaterOrEqual, {"ABC "}, true, {"ABC ", "ABC  ", "ABD", "abc "}},
      {"greater or equal", ConstraintType_GreaterOrEqual, {"ABC"}, true, {"ABC", "ABC\t", "ABC ", "ABC  ", "ABD", "abc "}},
      {"less or equal, case-insensitive", ConstraintType_LessOrEqual, {"abc"}, false, {" ABC", "ABC"}},
      {"greater or equal, case-insensitive, one blank", ConstraintType_GreaterOrEqual, {"abc "}, false,
       {"ABC ", "ABC  ", "ABD", "abc "}},
      // LIKE compares without padding everywhere.
      {"wildcard without a wildcard", ConstraintType_Wildcard, {"ABC"}, true, {"ABC"}},
      {"wildcard, one character more", ConstraintType_Wildcard, {"ABC?"}, true, {"ABC\t", "ABC "}},
      {"wildcard, any end", ConstraintType_Wildcard, {"ABC*"}, true, {"ABC", "ABC\t", "ABC ", "ABC  "}},
      {"wildcard, any start", ConstraintType_Wildcard, {"*ABC"}, true, {" ABC", "ABC"}},
      {"wildcard, case-insensitive", ConstraintType_Wildcard, {"abc"}, false, {"ABC"}},
      {"wildcard, case-insensitive, one blank", ConstraintType_Wildcard, {"abc "}, false, {"ABC ", "abc "}},
    };

    // The two passes use the same expectations, since SetUp stored every value under both tags.
    for (bool identifier : {false, true})
    {
      for (const Row& row : rows)
      {
        SCOPED_TRACE(std::string(row.name) + (identifier ? ", identifier tag" : ", main tag"));
        // A lookup that throws fails its own row only, and the rows after it still run.
        try
        {
          EXPECT_EQ(row.expected, Lookup(row.type, row.values, row.caseSensitive, identifier));
        }
        catch (const Velmora::VelmoraException& e)
        {
          ADD_FAILURE() << "error " << e.GetErrorCode() << " " << e.What() << ": " << e.GetDetails();
        }
      }
    }
  }


  INSTANTIATE_TEST_SUITE_P(Databases, TrailingBlankTest, ::testing::ValuesIn(AllDatabaseKinds()),
                           DatabaseKindName());
}
