// Typed values, the dictionary, and parameterised query texts.
#include "Framework/Common/BinaryStringValue.h"
#include "Framework/Common/Dictionary.h"
#include "Framework/Common/GenericFormatter.h"
#include "Framework/Common/InputFileValue.h"
#include "Framework/Common/Integer64Value.h"
#include "Framework/Common/NullValue.h"
#include "Framework/Common/Query.h"
#include "Framework/Common/Utf8StringValue.h"
#include "Tests/Database/DatabaseTestSupport.h"

#include <limits>

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  namespace
  {
    // The outcome of a conversion: the error code, or 0 and the result's
    // type and text.
    struct Converted
    {
      // 0 when the conversion succeeded. A failure also has the NULL type and an empty text, as
      // does a successful conversion to NULL, so only this field tells the two apart.
      int error;
      ValueType type;
      std::string text;
    };

    Converted Convert(const IValue& value, ValueType target)
    {
      try
      {
        // Convert hands over a new object that the caller must delete, hence the unique_ptr.
        std::unique_ptr<IValue> result(value.Convert(target));
        std::string text;
        // The cast follows the type the result reports, and a dynamic_cast to a reference throws
        // if the object is of another class. NULL and file results leave the text empty.
        switch (result->GetType())
        {
          case ValueType_Utf8String:
            text = dynamic_cast<const Utf8StringValue&>(*result).GetContent();
            break;
          case ValueType_BinaryString:
            text = dynamic_cast<const BinaryStringValue&>(*result).GetContent();
            break;
          case ValueType_Integer64:
            text = std::to_string(dynamic_cast<const Integer64Value&>(*result).GetValue());
            break;
          default:
            break;
        }
        return { 0, result->GetType(), text };
      }
      catch (Velmora::VelmoraException& e)
      {
        return { e.GetErrorCode(), ValueType_Null, "" };
      }
    }

    // Formats a query the way a driver receives it.
    std::string Format(const std::string& sql, Dialect dialect, GenericFormatter* formatter = nullptr)
    {
      Query query(sql);
      // Used only when the caller passes no formatter. A formatter that is passed brings its own
      // dialect, and the dialect argument then has no effect.
      GenericFormatter own(dialect);
      std::string target;
      query.Format(target, formatter == nullptr ? own : *formatter);
      return target;
    }
  }


  TEST(ValueTest, ConversionMatrix)
  {
    const BinaryStringValue binary("bytes");
    // The length keeps the content whole: without it the text would end at the NUL, after "f".
    const InputFileValue file(std::string("f\0le", 4));
    // The lowest value is the hard one to print, since its magnitude does not fit a positive
    // int64_t. The text below is the same number for the way back.
    const Integer64Value integer(std::numeric_limits<int64_t>::min());
    const NullValue null;
    const Utf8StringValue utf8("-9223372036854775808");

    // The value is held by reference, so the objects above must outlive the array.
    struct Case
    {
      const IValue& value;
      ValueType target;
      Converted expected;
    };

    // Converting a value to its own type is no general rule: it works for texts and NULL but fails
    // for integers and binary strings. A binary string converts to NULL, a file does not. NULL
    // becomes the text "(null)", not an empty one.
    const Case cases[] = {
      { binary, ValueType_Null, { 0, ValueType_Null, "" } },
      { binary, ValueType_Utf8String, { 5, ValueType_Null, "" } },
      { binary, ValueType_BinaryString, { 5, ValueType_Null, "" } },
      { file, ValueType_BinaryString, { 0, ValueType_BinaryString, std::string("f\0le", 4) } },
      { file, ValueType_Null, { 5, ValueType_Null, "" } },
      { integer, ValueType_Utf8String, { 0, ValueType_Utf8String, "-9223372036854775808" } },
      { integer, ValueType_BinaryString, { 0, ValueType_BinaryString, "-9223372036854775808" } },
      { integer, ValueType_Null, { 0, ValueType_Null, "" } },
      { integer, ValueType_Integer64, { 3, ValueType_Null, "" } },
      { integer, ValueType_InputFile, { 3, ValueType_Null, "" } },
      { null, ValueType_Utf8String, { 0, ValueType_Utf8String, "(null)" } },
      { null, ValueType_Null, { 0, ValueType_Null, "" } },
      { null, ValueType_Integer64, { 3, ValueType_Null, "" } },
      { utf8, ValueType_Integer64, { 0, ValueType_Integer64, "-9223372036854775808" } },
      { utf8, ValueType_BinaryString, { 0, ValueType_BinaryString, "-9223372036854775808" } },
      { utf8, ValueType_Utf8String, { 0, ValueType_Utf8String, "-9223372036854775808" } },
      { utf8, ValueType_ResultFile, { 3, ValueType_Null, "" } },
    };

    for (const Case& c : cases)
    {
      const Converted actual = Convert(c.value, c.target);
      EXPECT_EQ(c.expected.error, actual.error) << EnumerationToString(c.value.GetType()) << " to "
                                                << EnumerationToString(c.target);
      EXPECT_EQ(c.expected.type, actual.type);
      EXPECT_EQ(c.expected.text, actual.text);
    }
  }


  // A sign and leading zeros are accepted, and "-0042" is read as decimal -42, not as octal.
  // Spaces on either side, a fraction, a hexadecimal prefix or a lone sign are refused. The limits
  // are exact: 9223372036854775807 passes and the next number fails, without wrapping or clamping.
  TEST(ValueTest, TextToIntegerAcceptsTheWholeTextOnly)
  {
    const struct
    {
      const char* text;
      int error;
      int64_t value;
    } cases[] = {
      { "0", 0, 0 },
      { "+17", 0, 17 },
      { "-0042", 0, -42 },
      { "9223372036854775807", 0, std::numeric_limits<int64_t>::max() },
      { "-9223372036854775808", 0, std::numeric_limits<int64_t>::min() },
      { "9223372036854775808", 15, 0 },
      { "-9223372036854775809", 15, 0 },
      { "99999999999999999999", 15, 0 },
      { "", 15, 0 },
      { "-", 15, 0 },
      { " 1", 15, 0 },
      { "1 ", 15, 0 },
      { "1.5", 15, 0 },
      { "0x10", 15, 0 },
    };

    for (const auto& c : cases)
    {
      const Converted actual = Convert(Utf8StringValue(c.text), ValueType_Integer64);
      EXPECT_EQ(c.error, actual.error) << "\"" << c.text << "\"";
      // The value is compared only after a success; in the failing rows it is a filler.
      if (c.error == 0)
      {
        EXPECT_EQ(std::to_string(c.value), actual.text);
      }
    }
  }


  TEST(ValueTest, TypeTexts)
  {
    EXPECT_STREQ("BinaryString", EnumerationToString(ValueType_BinaryString));
    EXPECT_STREQ("ResultFile", EnumerationToString(ValueType_ResultFile));
    EXPECT_STREQ("Utf8String", EnumerationToString(ValueType_Utf8String));
    // The cast makes a value that has no text, which must throw and not return a null pointer or a
    // default.
    EXPECT_EQ(Velmora::ErrorCode_ParameterOutOfRange,
              ErrorCodeOf([] { EnumerationToString(static_cast<ValueType>(6)); }));
  }


  TEST(DictionaryTest, OwnsAndReplacesItsValues)
  {
    Dictionary dictionary;
    EXPECT_FALSE(dictionary.HasKey("a"));
    // GetValue throws for an unknown name, while Find, used further down, returns a null pointer
    // for one.
    EXPECT_EQ(Velmora::ErrorCode_InexistentItem, ErrorCodeOf([&] { dictionary.GetValue("a"); }));
    EXPECT_EQ(Velmora::ErrorCode_NullPointer, ErrorCodeOf([&] { dictionary.SetValue("a", nullptr); }));

    dictionary.SetUtf8Value("a", "first");
    // The new value may be of another type than the one it replaces.
    dictionary.SetIntegerValue("a", 2);
    EXPECT_EQ(ValueType_Integer64, dictionary.GetValue("a").GetType());
    EXPECT_FALSE(dictionary.HasKey("A"));

    // The length is given because the content starts with a NUL byte; both bytes must be kept.
    dictionary.SetFileValue("f", "\0\1", 2);
    EXPECT_EQ(2u, dynamic_cast<const InputFileValue&>(dictionary.GetValue("f")).GetContent().size());

    dictionary.Remove("a");
    // Removing a name that is not there does nothing and throws nothing.
    dictionary.Remove("missing");
    EXPECT_FALSE(dictionary.HasKey("a"));
    dictionary.Clear();
    EXPECT_FALSE(dictionary.HasKey("f"));
  }


  namespace
  {
    // Counts the live instances, to show which values a dictionary deletes.
    class CountedValue : public IValue
    {
    public:
      // Shared by all instances, so a test that uses the class must start from 0 and check for
      // leftovers.
      static int alive_;

      CountedValue()
      {
        alive_++;
      }

      ~CountedValue() override
      {
        alive_--;
      }

      virtual ValueType GetType() const override
      {
        // The dictionary test uses this type to recognise that a counted value is still in place
        // after a refused replacement.
        return ValueType_Null;
      }

      virtual IValue* Convert(ValueType) const override
      {
        // There is nothing to convert: a caller that expects an object would get a null pointer.
        return nullptr;
      }
    };

    int CountedValue::alive_ = 0;

    // The value a dictionary of "count" names holds under name number i,
    // as a text: integers, texts long enough to live on the heap, NULLs.
    std::string Describe(const IValue& value)
    {
      // The leading letter keeps types apart that would otherwise print alike: the integer 5 gives
      // "i5", the text "5" gives "t5".
      switch (value.GetType())
      {
        case ValueType_Integer64:
          return "i" + std::to_string(dynamic_cast<const Integer64Value&>(value).GetValue());
        case ValueType_Utf8String:
          return "t" + dynamic_cast<const Utf8StringValue&>(value).GetContent();
        case ValueType_Null:
          return "null";
        default:
          return "?";
      }
    }

    void SetNumbered(Dictionary& dictionary, const std::string& name, size_t i, int generation)
    {
      // The generation shifts the type as well as the content, so a replacement always changes the
      // type. Number 3 is the integer 30 in generation 0 and a text ending in "3/1" in generation
      // 1; number 1 goes from a text to NULL.
      switch ((i + generation) % 3)
      {
        case 0:
          dictionary.SetIntegerValue(name, static_cast<int64_t>(i) * 10 + generation);
          break;
        case 1:
          dictionary.SetUtf8Value(name, "a text longer than short strings keep inline " + std::to_string(i) +
                                  "/" + std::to_string(generation));
          break;
        default:
          dictionary.SetNullValue(name);
          break;
      }
    }
  }


  // Short dictionaries are searched one name after the other, long ones
  // (a bulk statement binds thousands of values) through a table: both must
  // find every name however it is looked up, replace values in place and
  // forget removed names. Names that differ in one byte only, or only after
  // a NUL byte, and the empty name, are distinct names.
  TEST(DictionaryTest, EveryNameOfShortAndLongDictionaries)
  {
    for (size_t count : { 1, 2, 15, 16, 17, 64, 5000 })
    {
      SCOPED_TRACE("names: " + std::to_string(count));

      std::vector<std::string> names;
      for (size_t i = 0; i < count; i++)
      {
        // The first names are "p0", "q", NUL and "1", the empty name, and "s3x". The q names share
        // everything up to the NUL, so a comparison that stops there would take them for one name.
        switch (i % 4)
        {
          case 0:
            names.push_back("p" + std::to_string(i));
            break;
          case 1:
            // The number is appended separately, since "q\01" in one literal would be read as an
            // octal escape.
            names.push_back(std::string("q\0", 2) + std::to_string(i));
            break;
          case 2:
            names.push_back(i == 2 ? std::string() : "r" + std::to_string(i) + "x");
            break;
          default:
            names.push_back("s" + std::to_string(i) + "x");
            break;
        }
      }

      // Replaced: every third, the first and the last; removed: the second
      // and every seventh.
      const auto isReplaced = [count](size_t i) { return i % 3 == 0 || i + 1 == count; };
      // The first name is never removed, although 0 is a multiple of 7. Some names are both
      // replaced and removed, such as number 21, so a replaced value must be removable too.
      const auto isRemoved = [](size_t i) { return i == 1 || (i > 0 && i % 7 == 0); };

      Dictionary dictionary;
      for (size_t i = 0; i < count; i++)
      {
        SetNumbered(dictionary, names[i], i, 0);
      }
      // Replacing starts only when all the names are in, and removing only after that, so both
      // work on a dictionary that has reached its full size.
      for (size_t i = 0; i < count; i++)
      {
        if (isReplaced(i))
        {
          SetNumbered(dictionary, names[i], i, 1);
        }
      }
      for (size_t i = 0; i < count; i++)
      {
        if (isRemoved(i))
        {
          dictionary.Remove(names[i]);
        }
      }

      // Looked up backwards, then forwards.
      Dictionary expected;
      for (size_t pass = 0; pass < 2; pass++)
      {
        for (size_t k = 0; k < count; k++)
        {
          // With 5000 names the first pass goes from 4999 down to 0 and the second from 0 up to
          // 4999, so finding a name must not depend on the order of insertion.
          const size_t i = (pass == 0 ? count - 1 - k : k);
          if (isRemoved(i))
          {
            EXPECT_FALSE(dictionary.HasKey(names[i])) << i;
            EXPECT_EQ(nullptr, dictionary.Find(names[i])) << i;
          }
          else
          {
            // The expected value is made by the same function as the stored one, under the single
            // name "e", which is overwritten at each step. The generation is 1 exactly for the
            // names replaced above.
            SetNumbered(expected, "e", i, isReplaced(i) ? 1 : 0);
            // An ASSERT, because GetValue on the next line would throw for a missing name.
            ASSERT_TRUE(dictionary.HasKey(names[i])) << i;
            EXPECT_EQ(Describe(expected.GetValue("e")), Describe(dictionary.GetValue(names[i]))) << i;
          }
        }
      }

      // Names close to stored ones but never set: a number past the end, and the bare prefix that
      // all the q names share.
      EXPECT_FALSE(dictionary.HasKey("p" + std::to_string(count)));
      EXPECT_FALSE(dictionary.HasKey(std::string("q\0", 2)));
    }
  }


  // A value given by pointer is deleted when it is replaced, removed,
  // cleared or when the dictionary goes, and only then; a refused null
  // pointer leaves the previous value.
  TEST(DictionaryTest, DeletesTheValuesItWasGiven)
  {
    ASSERT_EQ(0, CountedValue::alive_);
    {
      Dictionary dictionary;
      for (int i = 0; i < 40; i++)
      {
        // The dictionary takes over the pointer, so the test deletes nothing itself.
        dictionary.SetValue("v" + std::to_string(i), new CountedValue);
      }
      EXPECT_EQ(40, CountedValue::alive_);

      // The new value exists before the old one is deleted, so the count goes to 41 and must be
      // back at 40 after the call.
      dictionary.SetValue("v3", new CountedValue);
      EXPECT_EQ(40, CountedValue::alive_);
      // The integer is not counted, so the loss of the old value shows as 39.
      dictionary.SetIntegerValue("v4", 4);
      EXPECT_EQ(39, CountedValue::alive_);
      EXPECT_EQ(Velmora::ErrorCode_NullPointer, ErrorCodeOf([&] { dictionary.SetValue("v5", nullptr); }));
      EXPECT_EQ(39, CountedValue::alive_);
      // The earlier value still answers under the name, so the refusal came before anything was
      // deleted.
      EXPECT_EQ(ValueType_Null, dictionary.GetValue("v5").GetType());

      dictionary.Remove("v6");
      EXPECT_EQ(38, CountedValue::alive_);
      EXPECT_TRUE(dictionary.HasKey("v39"));

      dictionary.Clear();
      EXPECT_EQ(0, CountedValue::alive_);
      // A cleared dictionary can be filled again. This value is left in it on purpose, for the
      // destructor to delete at the end of the block.
      dictionary.SetValue("v1", new CountedValue);
      EXPECT_EQ(1, CountedValue::alive_);
    }
    EXPECT_EQ(0, CountedValue::alive_);
  }


  // PostgreSQL numbers every reference, so a name used twice gets $1 and $2; the others get
  // question marks. ${AUTOINCREMENT} takes no number and brings its own comma, so the text writes
  // none after it, and for SQL Server it vanishes. A name runs to the first closing brace: in
  // ${a${b}} it is "a${b", and the second brace stays as text. A dollar sign or an opening without
  // its closing brace is kept as written.
  TEST(QueryTest, FormattingPerDialect)
  {
    const struct
    {
      const char* sql;
      Dialect dialect;
      const char* expected;
    } cases[] = {
      { "SELECT 1", Dialect_PostgreSQL, "SELECT 1" },
      { "", Dialect_SQLite, "" },
      { "SELECT * FROM t WHERE a=${a} AND b=${b}", Dialect_SQLite, "SELECT * FROM t WHERE a=? AND b=?" },
      { "SELECT * FROM t WHERE a=${a} AND b=${a}", Dialect_PostgreSQL, "SELECT * FROM t WHERE a=$1 AND b=$2" },
      { "${a}${b}", Dialect_MySQL, "??" },
      { "INSERT INTO t VALUES(${AUTOINCREMENT} ${x})", Dialect_MySQL, "INSERT INTO t VALUES(NULL,  ?)" },
      { "INSERT INTO t VALUES(${AUTOINCREMENT} ${x})", Dialect_SQLite, "INSERT INTO t VALUES(NULL,  ?)" },
      { "INSERT INTO t VALUES(${AUTOINCREMENT} ${x}, ${y})", Dialect_PostgreSQL, "INSERT INTO t VALUES(DEFAULT,  $1, $2)" },
      { "INSERT INTO t VALUES(${AUTOINCREMENT} ${x})", Dialect_MSSQL, "INSERT INTO t VALUES( ?)" },
      { "SELECT '${unclosed'", Dialect_SQLite, "SELECT '${unclosed'" },
      { "SELECT '$', ${a}, '$$${b}' || '$'", Dialect_PostgreSQL, "SELECT '$', $1, '$$$2' || '$'" },
      { "SELECT ${a${b}}, ${c}$", Dialect_PostgreSQL, "SELECT $1}, $2$" },
      { "$", Dialect_SQLite, "$" },
      { "${", Dialect_SQLite, "${" },
      { "${a}", Dialect_SQLite, "?" },
    };

    for (const auto& c : cases)
    {
      // Each call uses a fresh formatter, so the numbering starts again at 1 for each text.
      EXPECT_EQ(c.expected, Format(c.sql, c.dialect)) << c.sql;
    }
  }


  TEST(QueryTest, PlaceholdersRecordTheirParameters)
  {
    Query query("UPDATE t SET a=${a}, b=${b} WHERE a=${a}");
    // A type is set by name and reaches every reference: "a" is declared once and is an integer at
    // positions 0 and 2.
    query.SetType("a", ValueType_Integer64);
    query.SetType("b", ValueType_Utf8String);

    GenericFormatter formatter(Dialect_SQLite);
    std::string sql;
    query.Format(sql, formatter);

    ASSERT_EQ(3u, formatter.GetParametersCount());
    EXPECT_EQ("a", formatter.GetParameterName(0));
    EXPECT_EQ("b", formatter.GetParameterName(1));
    EXPECT_EQ("a", formatter.GetParameterName(2));
    EXPECT_EQ(ValueType_Integer64, formatter.GetParameterType(2));
    EXPECT_EQ(ValueType_Utf8String, formatter.GetParameterType(1));
    EXPECT_EQ(Velmora::ErrorCode_ParameterOutOfRange, ErrorCodeOf([&] { formatter.GetParameterName(3); }));
    EXPECT_EQ(Dialect_SQLite, formatter.GetDialect());

    // From here on the dialect is only named to the formatter, and asking for it throws, although
    // the same call worked just above.
    formatter.SetNamedDialect(Dialect_MSSQL);
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { formatter.GetDialect(); }));
  }


  // A bulk statement names thousands of parameters: each is declared once,
  // found by its name, and bound at every reference, in order.
  TEST(QueryTest, ThousandsOfParameters)
  {
    for (size_t count : { 16, 17, 3000 })
    {
      SCOPED_TRACE("parameters: " + std::to_string(count));

      std::string sql = "INSERT INTO t VALUES ";
      for (size_t i = 0; i < count; i++)
      {
        // Row 12 becomes (${v12}, ${w2}): each v name occurs once, while the ten w names come
        // round again. The std::string in the middle is needed because two C texts cannot be
        // added.
        sql += (i == 0 ? "" : ", ") + std::string("(${v") + std::to_string(i) + "}, ${w" + std::to_string(i % 10) + "})";
      }

      Query query(sql);
      for (size_t i = 0; i < count; i++)
      {
        query.SetType("v" + std::to_string(i), i % 2 == 0 ? ValueType_Integer64 : ValueType_Utf8String);
      }
      // Setting the type of a name that is not in the text throws, so the text must use all ten w
      // names; the smallest count, 16, does.
      for (size_t i = 0; i < 10; i++)
      {
        query.SetType("w" + std::to_string(i), ValueType_InputFile);
      }
      EXPECT_FALSE(query.HasParameter("v" + std::to_string(count)));
      EXPECT_FALSE(query.HasParameter("w10"));

      GenericFormatter formatter(Dialect_MySQL);
      std::string text;
      query.Format(text, formatter);

      // Each row gives two parameters, v at the even position and w at the odd one: row 12 has v12
      // at 24 and w2 at 25. The repeated w names are recorded again at each reference.
      ASSERT_EQ(2 * count, formatter.GetParametersCount());
      for (size_t i = 0; i < count; i++)
      {
        ASSERT_EQ("v" + std::to_string(i), formatter.GetParameterName(2 * i));
        ASSERT_EQ(i % 2 == 0 ? ValueType_Integer64 : ValueType_Utf8String, formatter.GetParameterType(2 * i));
        ASSERT_EQ("w" + std::to_string(i % 10), formatter.GetParameterName(2 * i + 1));
        ASSERT_EQ(ValueType_InputFile, formatter.GetParameterType(2 * i + 1));
      }
      // Position 0 means that the text begins this way. The next check makes sure that no
      // placeholder is left anywhere in it.
      EXPECT_EQ(0u, text.find("INSERT INTO t VALUES (?, ?), (?, ?)"));
      EXPECT_EQ(std::string::npos, text.find('$'));
    }
  }


  TEST(QueryTest, RefusedTexts)
  {
    // The automatic value must come before any parameter, as it does in all the accepted texts
    // above.
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls,
              ErrorCodeOf([] { Format("INSERT INTO t VALUES(${x}, ${AUTOINCREMENT})", Dialect_SQLite); }));
    // An empty name is an error, while an opening without a closing brace is plain text.
    EXPECT_EQ(Velmora::ErrorCode_ParameterOutOfRange, ErrorCodeOf([] { Format("SELECT ${}", Dialect_SQLite); }));
    EXPECT_EQ(Velmora::ErrorCode_NotImplemented, ErrorCodeOf([] { Format("SELECT ${a}", Dialect_Unknown); }));

    Query query("SELECT ${Name}");
    EXPECT_TRUE(query.HasParameter("Name"));
    EXPECT_FALSE(query.HasParameter("name"));
    // A parameter whose type was never set reports NULL as its type and does not throw. Only a
    // name that is not in the text throws, and there case and spaces count.
    EXPECT_EQ(ValueType_Null, query.GetType("Name"));
    EXPECT_EQ(Velmora::ErrorCode_InexistentItem, ErrorCodeOf([&] { query.SetType("name", ValueType_Integer64); }));
    EXPECT_EQ(Velmora::ErrorCode_InexistentItem, ErrorCodeOf([&] { query.GetType(" Name"); }));
    EXPECT_FALSE(query.IsReadOnly());
    EXPECT_TRUE(Query("SELECT 1", true).IsReadOnly());
  }
}
