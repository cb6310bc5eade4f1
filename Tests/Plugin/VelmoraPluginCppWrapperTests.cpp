// The host-service wrapper core, driven through the host double.
//
// The wrapper's context is process-wide and set once; the tests that need a
// process where it was never set run in a child process of their own.

#include "Sdk/VelmoraPluginCppWrapper.h"
#include "Tests/Host/HostDouble.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <gtest/gtest.h>

#include <json/value.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

namespace
{
  using OdbcIndexTests::HostDouble;
  using namespace VelmoraPlugins;

  // The code of the VelmoraException that "action" raises, 0 when it raises
  // none. Any other exception escapes and fails the test.
  template <typename Action>
  int32_t CodeOf(Action action)
  {
    try
    {
      // The action's own result is dropped, so a getter wrapped in CodeOf is checked for its error
      // code and not for its value.
      action();
      return 0;
    }
    catch (const Velmora::VelmoraException& e)
    {
      return e.GetErrorCode();
    }
  }

  // A text allocated by the host double, as service 13 hands it over.
  char* HostText(const std::string& text)
  {
    // The configuration serves as the carrier for the text, and it stays changed afterwards; the
    // fixture's SetUp and TearDown set it back to "{}".
    HostDouble::Instance().SetConfiguration(text);
    char* result = nullptr;
    GetConfigurationParams params = {&result, nullptr};
    _VelmoraPluginContext_t* context = HostDouble::Instance().GetContext();
    // A check that does not stop, because gtest's ASSERT macros need a function that returns void.
    // After a failure the pointer may still be null.
    EXPECT_EQ(0, context->callService(context, HostService_GetConfiguration, &params));
    // The caller now owns the text and must hand it to a VelmoraString; otherwise the count
    // compared in TearDown stays too high.
    return result;
  }

  class WrapperTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      HostDouble& host = HostDouble::Instance();
      // The context can be stored once per process and a second attempt raises error 6, so just
      // the first fixture in the process stores it.
      if (!HasGlobalContext())
      {
        SetGlobalContext(host.GetContext());
      }
      // A fatal failure in SetUp keeps gtest from running the test body, so no test works against
      // another context.
      ASSERT_EQ(host.GetContext(), GetGlobalContext());

      host.SetConfiguration("{}");
      host.SetHostVersion("mainline");
      // An empty handler puts back the double's own answer, the text given to SetConfiguration.
      host.SetServiceHandler(HostService_GetConfiguration, HostDouble::ServiceHandler());
      // Clearing comes after the set-up, so a test that counts calls sees none but its own.
      host.ClearCalls();
      // A baseline rather than zero: TearDown asks that the test itself leaves nothing behind,
      // whatever was outstanding before it.
      outstandingBefore_ = host.GetOutstandingAllocations();
    }

    void TearDown() override
    {
      HostDouble& host = HostDouble::Instance();
      // The double is shared by the whole process, so a handler left by a test that stopped early
      // must not reach the next one.
      host.SetServiceHandler(HostService_GetConfiguration, HostDouble::ServiceHandler());
      host.SetConfiguration("{}");
      host.SetHostVersion("mainline");
      EXPECT_EQ(outstandingBefore_, host.GetOutstandingAllocations()) << "a host text was not released";
    }

    static std::vector<std::string> Errors()
    {
      // Holds the errors since the last ClearCalls, which is why tables clear the calls at the
      // start of each row.
      return HostDouble::Instance().GetLogTexts(HostService_LogError);
    }

    // The whole configuration as the wrapper loads it from the host.
    static VelmoraConfiguration Load(const std::string& json)
    {
      // The text must be in the host before the constructor runs, because the default constructor
      // fetches it at once.
      HostDouble::Instance().SetConfiguration(json);
      return VelmoraConfiguration();
    }

  private:
    size_t outstandingBefore_ = 0;
  };

  // ---------------------------------------------------------------------------
  // Context holder, in a process where no context was ever stored

  // Runs "checks" in a fresh process; it returns the failures it found, one per
  // line ("" when every check held).
  template <typename Checks>
  void ExpectInFreshProcess(Checks checks)
  {
    // The child starts the program again and so has no stored context, even when fixture tests ran
    // earlier in the parent. A plain fork would inherit the context.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failures travel as text and exit code, because gtest results recorded in the child's memory
    // never reach the parent. The child exits with 0 when the text is empty and with 1 otherwise.
    EXPECT_EXIT(
      {
        const std::string failures = checks();
        std::cerr << failures;
        std::exit(failures.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  }

// Needs a stream called failures in scope and goes on after a failure, so one run lists every
// broken check. It expands to a bare if without braces, so an else written after it would bind to
// that if.
#define CHECK_IN_CHILD(condition) \
  if (!(condition)) failures << "failed: " #condition "\n"

  TEST(WrapperContextHolder, BeforeAContextIsStoredNothingReachesTheHost)
  {
    ExpectInFreshProcess([]()
    {
      std::ostringstream failures;
      HostDouble& host = HostDouble::Instance();
      // Empties the record first, so the later checks for an empty call list speak about the
      // wrapper alone.
      host.ClearCalls();

      CHECK_IN_CHILD(!HasGlobalContext());
      CHECK_IN_CHILD(CodeOf([] { GetGlobalContext(); }) == 6);

      // Without a context the log functions drop their text and raise nothing, so they can be
      // called before the host has handed its context over.
      LogError("dropped");
      LogWarning("dropped");
      LogInfo("dropped");
      CHECK_IN_CHILD(host.GetCalls().empty());

      // Any host would meet 0.0.0, so the false comes from the missing context. Reporting a
      // version, in contrast, raises error 6.
      CHECK_IN_CHILD(!CheckMinimalVelmoraVersion(0, 0, 0));
      CHECK_IN_CHILD(CodeOf([] { ReportMinimalVelmoraVersion(1, 2, 3); }) == 6);
      // The default constructor asks the host and therefore needs a context; passing false skips
      // the loading and works without one.
      CHECK_IN_CHILD(CodeOf([] { VelmoraConfiguration configuration; }) == 6);
      CHECK_IN_CHILD(CodeOf([] { VelmoraConfiguration configuration(false); }) == 0);

      {
        // Without a context the owner cannot release its text: Clear refuses,
        // the destructor leaves it alone and raises nothing.
        static char text[] = "kept";
        VelmoraString owner;
        // An empty owner has nothing to release, so Clear succeeds even without a context. Once a
        // text is assigned, the same call raises error 6.
        CHECK_IN_CHILD(CodeOf([&] { owner.Clear(); }) == 0);
        owner.Assign(text);
        CHECK_IN_CHILD(CodeOf([&] { owner.Clear(); }) == 6);
        std::string copy;
        // The refused Clear must keep the text, which can still be read here. The array is static
        // storage and not host memory, so nothing is lost when the owner goes away without
        // releasing it.
        owner.ToString(copy);
        CHECK_IN_CHILD(copy == "kept");
      }

      // A null context is refused with error 35, and the next check shows that the holder still
      // counts as empty, so a real context can be stored afterwards.
      CHECK_IN_CHILD(CodeOf([] { SetGlobalContext(nullptr); }) == 35);
      CHECK_IN_CHILD(!HasGlobalContext());

      _VelmoraPluginContext_t* first = host.GetContext();
      _VelmoraPluginContext_t second = *first;
      CHECK_IN_CHILD(CodeOf([&] { SetGlobalContext(first); }) == 0);
      // The second context has the same content but another address, and it is still refused. The
      // first one stays in force, as the next check shows.
      CHECK_IN_CHILD(CodeOf([&] { SetGlobalContext(&second); }) == 6);
      CHECK_IN_CHILD(GetGlobalContext() == first);
      // Storing a context calls no service of the host either.
      CHECK_IN_CHILD(host.GetCalls().empty());

      return failures.str();
    });
  }

  // ---------------------------------------------------------------------------
  // Log functions

  TEST_F(WrapperTest, LogFunctionsHandTheTextToTheMatchingService)
  {
    LogError("an error");
    LogWarning("a warning");
    LogInfo("some information");

    const std::vector<OdbcIndexTests::HostServiceCall> calls = HostDouble::Instance().GetCalls();
    // Stops the test if the number is wrong, because the entries are read by index below. The
    // record keeps the order of the calls.
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(HostService_LogError, calls[0].service);
    EXPECT_EQ("an error", calls[0].text);
    EXPECT_EQ(HostService_LogWarning, calls[1].service);
    EXPECT_EQ("a warning", calls[1].text);
    EXPECT_EQ(HostService_LogInfo, calls[2].service);
    EXPECT_EQ("some information", calls[2].text);
  }

  // ---------------------------------------------------------------------------
  // JSON texts

  TEST(WrapperJson, ReadJsonKeepsCommentsAndTheOtherFormDropsThem)
  {
    const std::string text = "// about a\n{ \"a\" : 1 }";

    Json::Value kept;
    ASSERT_TRUE(ReadJson(kept, text));
    EXPECT_EQ(1, kept["a"].asInt());
    // The comment stands before the root object, so it is attached to the root value itself. In
    // the second form the same question must give false while the data is still read.
    EXPECT_TRUE(kept.hasComment(Json::commentBefore));

    Json::Value dropped;
    ASSERT_TRUE(ReadJsonWithoutComments(dropped, text.data(), text.size()));
    EXPECT_EQ(1, dropped["a"].asInt());
    EXPECT_FALSE(dropped.hasComment(Json::commentBefore));
  }

  TEST(WrapperJson, TextsThatDoNotParseAreReportedAsFalse)
  {
    // An empty text, an object never closed, a member without a value and a cut-off literal. Both
    // readers must answer false and raise nothing.
    for (const std::string text : {"", "{", "{\"a\":}", "nul"})
    {
      Json::Value value;
      EXPECT_FALSE(ReadJson(value, text)) << text;
      EXPECT_FALSE(ReadJsonWithoutComments(value, text)) << text;
    }

    Json::Value value;
    // A null pointer with length 0 is treated like the empty text.
    EXPECT_FALSE(ReadJson(value, nullptr, 0));
    // Only the bytes given count: the brace after them is not read.
    EXPECT_TRUE(ReadJson(value, "[1]}", 3));
  }

  TEST(WrapperJson, WritersGiveTheCompactAndTheIndentedForm)
  {
    Json::Value value(Json::objectValue);
    value["a"] = 1;
    value["b"] = "x";

    // Starts with other content to show that the writers replace the text and do not append to it.
    std::string text = "previous";
    WriteFastJson(text, value);
    // The compact form still ends with a line break, which a caller comparing or joining texts has
    // to expect.
    EXPECT_EQ("{\"a\":1,\"b\":\"x\"}\n", text);

    WriteStyledJson(text, value);
    EXPECT_EQ("{\n   \"a\" : 1,\n   \"b\" : \"x\"\n}\n", text);
  }

  // ---------------------------------------------------------------------------
  // VelmoraString

  TEST_F(WrapperTest, StringReleasesItsTextOnceWhenReplacedClearedOrDestroyed)
  {
    HostDouble& host = HostDouble::Instance();
    const size_t before = host.GetOutstandingAllocations();

    {
      VelmoraString owner;
      owner.Assign(HostText("first"));
      owner.Assign(HostText("second"));
      // Two texts were handed over and one is outstanding: assigning "second" released "first".
      EXPECT_EQ(before + 1, host.GetOutstandingAllocations());

      std::string copy;
      owner.ToString(copy);
      EXPECT_EQ("second", copy);

      owner.Clear();
      EXPECT_EQ(before, host.GetOutstandingAllocations());
      // The copy still holds "second" from before, so the empty result shows that ToString
      // overwrites its target even when the owner has no text.
      owner.ToString(copy);
      EXPECT_EQ("", copy);
      // Clearing an empty owner a second time does nothing; releasing the same text twice would
      // upset the host's count.
      owner.Clear();

      owner.Assign(HostText("third"));
      // Assigning null releases the text that was held and leaves the owner empty.
      owner.Assign(nullptr);
      EXPECT_EQ(before, host.GetOutstandingAllocations());

      // Left in place on purpose for the destructor, whose release is checked after the block
      // ends.
      owner.Assign(HostText("[]"));
    }

    EXPECT_EQ(before, host.GetOutstandingAllocations());
  }

  TEST_F(WrapperTest, StringToJsonRefusesEmptyAndMalformedTexts)
  {
    struct Case
    {
      const char* text;   // null: an empty owner
      int32_t code;
      const char* message;
    };

    // A missing text and a zero-length one are the same error, -1, while a text that is present
    // but malformed gives 15. The last row shows that a trailing comment does not stop the
    // conversion.
    const Case cases[] = {
      {nullptr, -1, "Cannot convert an empty memory buffer to JSON"},
      {"", -1, "Cannot convert an empty memory buffer to JSON"},
      {"{ \"a\": ", 15, "Cannot convert some memory buffer to JSON"},
      {"[ 1, 2 ] // two", 0, nullptr},
    };

    for (const Case& c : cases)
    {
      HostDouble::Instance().ClearCalls();
      VelmoraString owner;
      if (c.text != nullptr)
      {
        owner.Assign(HostText(c.text));
      }

      Json::Value value;
      EXPECT_EQ(c.code, CodeOf([&] { owner.ToJson(value); })) << (c.text ? c.text : "(none)");
      if (c.message == nullptr)
      {
        EXPECT_TRUE(Errors().empty());
        // The array [ 1, 2 ] has two elements, so the value really was filled in.
        EXPECT_EQ(2u, value.size());
      }
      else
      {
        // Compares the whole list, so an additional error fails the row too.
        EXPECT_EQ(std::vector<std::string>{c.message}, Errors());
      }
    }
  }

  // ---------------------------------------------------------------------------
  // Loading the configuration

  TEST_F(WrapperTest, ConfigurationIsLoadedAsOneObjectAndItsTextReleased)
  {
    const VelmoraConfiguration configuration = Load("{ /* comment */ \"Name\" : \"x\", \"Odbc\" : { } }");
    EXPECT_EQ("x", configuration.GetStringValue("Name", ""));
    EXPECT_TRUE(configuration.IsSection("Odbc"));
    // IsSection answers false for a text as well as for an absent member and raises nothing,
    // whereas GetSection refuses a member that is no object.
    EXPECT_FALSE(configuration.IsSection("Name"));
    EXPECT_FALSE(configuration.IsSection("Absent"));
    EXPECT_EQ("Name", configuration.GetPath("Name"));

    const std::vector<OdbcIndexTests::HostServiceCall> calls = HostDouble::Instance().GetCalls();
    // One request for the whole object: the questions above are answered from the loaded copy and
    // do not go back to the host. TearDown checks that the text was released.
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(HostService_GetConfiguration, calls[0].service);
  }

  TEST_F(WrapperTest, UnloadedConfigurationIsEmptyAndAsksNothing)
  {
    const VelmoraConfiguration configuration(false);
    // An unloaded configuration acts like an empty object, so lookups find nothing and getters
    // give their default.
    EXPECT_FALSE(configuration.IsSection("Odbc"));
    EXPECT_EQ(7, configuration.GetIntegerValue("Anything", 7));
    EXPECT_TRUE(HostDouble::Instance().GetCalls().empty());
  }

  TEST_F(WrapperTest, ConfigurationThatCannotBeReadIsRefused)
  {
    struct Case
    {
      const char* name;
      const char* json;                     // answered by the host double
      // Null in this column makes an empty handler, which leaves the answer to the double itself.
      HostDouble::ServiceHandler handler;   // or: answered by this handler
      int32_t code;
      const char* message;
    };

    // A host that fails without writing, or succeeds without writing: the
    // wrapper must not take whatever was in its pointer before.
    const HostDouble::ServiceHandler refuses = [](const void*) { return 1; };
    const HostDouble::ServiceHandler writesNothing = [](const void*) { return 0; };

    // The last two rows are valid JSON and are refused all the same, because the root has to be an
    // object. Their code is -1, while the malformed text gives 15.
    const Case cases[] = {
      {"refused", nullptr, refuses, -1, "Cannot access the Velmora configuration"},
      {"no text", nullptr, writesNothing, -1, "Cannot access the Velmora configuration"},
      {"empty text", "", nullptr, -1, "Cannot convert an empty memory buffer to JSON"},
      {"malformed", "{ \"Odbc\" : ", nullptr, 15, "Cannot convert some memory buffer to JSON"},
      {"array", "[ {} ]", nullptr, -1, "Unable to read the Velmora configuration"},
      {"number", "12", nullptr, -1, "Unable to read the Velmora configuration"},
    };

    for (const Case& c : cases)
    {
      HostDouble& host = HostDouble::Instance();
      host.ClearCalls();
      host.SetServiceHandler(HostService_GetConfiguration, c.handler);
      if (c.json != nullptr)
      {
        host.SetConfiguration(c.json);
      }

      EXPECT_EQ(c.code, CodeOf([] { VelmoraConfiguration configuration; })) << c.name;
      // One failure gives one line: the error is logged where it is detected and not again further
      // up.
      EXPECT_EQ(std::vector<std::string>{c.message}, Errors()) << c.name;
      host.SetServiceHandler(HostService_GetConfiguration, HostDouble::ServiceHandler());
    }
  }

  // ---------------------------------------------------------------------------
  // Options

  enum class Lookup
  {
    // Selects which Lookup function ReadOption calls, so that a single table can cover all five
    // option types.
    String,
    Integer,
    Unsigned,
    Boolean,
    Float
  };

  // The value that a lookup of "key" in "section" read, as text; "absent"
  // when it found nothing; "error <code>" when it refused.
  std::string ReadOption(const VelmoraConfiguration& section, Lookup lookup, const std::string& key)
  {
    // Stays as it is when the lookup returns false, which keeps an absent option apart from an
    // empty text.
    std::string result = "absent";
    const int32_t code = CodeOf([&]
    {
      switch (lookup)
      {
        case Lookup::String:
        {
          std::string value;
          if (section.LookupStringValue(value, key)) result = value;
          break;
        }
        case Lookup::Integer:
        {
          // Has no initial value, so it may be read only after the lookup returned true. The other
          // numeric cases follow the same rule.
          int value;
          if (section.LookupIntegerValue(value, key)) result = std::to_string(value);
          break;
        }
        case Lookup::Unsigned:
        {
          unsigned int value;
          if (section.LookupUnsignedIntegerValue(value, key)) result = std::to_string(value);
          break;
        }
        case Lookup::Boolean:
        {
          bool value;
          if (section.LookupBooleanValue(value, key)) result = value ? "true" : "false";
          break;
        }
        case Lookup::Float:
        {
          float value;
          if (section.LookupFloatValue(value, key))
          {
            // A stream prints six significant digits, so 3000000000 comes out as "3e+09";
            // std::to_string would write all the digits and six decimals.
            std::ostringstream text;
            text << value;
            result = text.str();
          }
          break;
        }
      }
    });

    return code == 0 ? result : "error " + std::to_string(code);
  }

  TEST_F(WrapperTest, OptionsAreReadWithStrictTypesAndNamedByTheirPath)
  {
    struct Case
    {
      // Put into the configuration as raw JSON, so a text option brings its own quotation marks.
      const char* json;       // the value of the option "Odbc.Option"
      Lookup lookup;
      const char* expected;
      const char* message;    // the ERROR handed to the host, null for none
    };

    const char* notString = "The configuration option \"Odbc.Option\" is not a string as expected";
    const char* notInteger = "The configuration option \"Odbc.Option\" is not an integer as expected";
    const char* notPositive = "The configuration option \"Odbc.Option\" is not a positive integer as expected";
    const char* notBoolean = "The configuration option \"Odbc.Option\" is not a Boolean as expected";
    const char* notNumber = "The configuration option \"Odbc.Option\" is not a number as expected";

    // Unsigned tests the type before the sign: "4" in quotes is "not an integer", while -1 is "not
    // a positive integer". It refuses 2147483648 with that second message too, the same text that
    // Integer reads as -2147483648. For Float the notation matters: 1e10 is accepted, but
    // 10000000000 is written as an integer above 4294967295 and is refused.
    const Case cases[] = {
      {"\"text\"", Lookup::String, "text", nullptr},
      {"\"\"", Lookup::String, "", nullptr},
      {"5", Lookup::String, "error 15", notString},
      {"null", Lookup::String, "error 15", notString},

      {"-2147483648", Lookup::Integer, "-2147483648", nullptr},
      {"2147483647", Lookup::Integer, "2147483647", nullptr},
      {"2147483648", Lookup::Integer, "-2147483648", nullptr},   // read as unsigned 32 bits
      {"4294967295", Lookup::Integer, "-1", nullptr},
      {"4294967296", Lookup::Integer, "error 15", notInteger},   // out of range is refused like a wrong type
      {"-2147483649", Lookup::Integer, "error 15", notInteger},
      {"1.5", Lookup::Integer, "error 15", notInteger},
      {"\"4\"", Lookup::Integer, "error 15", notInteger},

      {"0", Lookup::Unsigned, "0", nullptr},
      {"2147483647", Lookup::Unsigned, "2147483647", nullptr},
      {"2147483648", Lookup::Unsigned, "error 15", notPositive},
      {"-1", Lookup::Unsigned, "error 15", notPositive},
      {"\"4\"", Lookup::Unsigned, "error 15", notInteger},
      {"10000000000", Lookup::Unsigned, "error 15", notInteger},
      {"true", Lookup::Unsigned, "error 15", notInteger},

      {"true", Lookup::Boolean, "true", nullptr},
      {"false", Lookup::Boolean, "false", nullptr},
      {"\"true\"", Lookup::Boolean, "error 15", notBoolean},
      {"1", Lookup::Boolean, "error 15", notBoolean},

      {"1.5", Lookup::Float, "1.5", nullptr},
      {"-3", Lookup::Float, "-3", nullptr},
      {"3000000000", Lookup::Float, "3e+09", nullptr},
      {"1e10", Lookup::Float, "1e+10", nullptr},
      {"10000000000", Lookup::Float, "error 15", notNumber},
      {"\"1.5\"", Lookup::Float, "error 15", notNumber},
    };

    for (const Case& c : cases)
    {
      const VelmoraConfiguration root = Load(std::string("{ \"Odbc\" : { \"Option\" : ") + c.json + " } }");
      // The default constructor loads the whole configuration from the host first; GetSection then
      // replaces the content and the path.
      VelmoraConfiguration section;
      root.GetSection(section, "Odbc");
      // Comes after both configurations were loaded, so Errors holds what the lookup below
      // reported and nothing else.
      HostDouble::Instance().ClearCalls();

      EXPECT_EQ(c.expected, ReadOption(section, c.lookup, "Option")) << c.json;
      if (c.message == nullptr)
      {
        EXPECT_TRUE(Errors().empty()) << c.json;
      }
      else
      {
        EXPECT_EQ(std::vector<std::string>{c.message}, Errors()) << c.json;
      }

      // The same lookup for a missing key must find nothing whatever the type, and an exception
      // would show up here as "error 15".
      EXPECT_EQ("absent", ReadOption(section, c.lookup, "Other")) << c.json;
    }
  }

  TEST_F(WrapperTest, GettersGiveTheDefaultOnlyForAnAbsentOption)
  {
    const VelmoraConfiguration root =
      Load("{ \"S\" : \"s\", \"I\" : -4, \"U\" : 4, \"B\" : false, \"F\" : 0.5, \"Wrong\" : [] }");

    EXPECT_EQ("s", root.GetStringValue("S", "default"));
    EXPECT_EQ("default", root.GetStringValue("Absent", "default"));
    EXPECT_EQ(-4, root.GetIntegerValue("I", 9));
    EXPECT_EQ(9, root.GetIntegerValue("Absent", 9));
    EXPECT_EQ(4u, root.GetUnsignedIntegerValue("U", 9));
    EXPECT_EQ(9u, root.GetUnsignedIntegerValue("Absent", 9));
    // The stored false differs from the default true, so the getter must have read the option. The
    // other pairs use different values for the same reason.
    EXPECT_FALSE(root.GetBooleanValue("B", true));
    EXPECT_TRUE(root.GetBooleanValue("Absent", true));
    EXPECT_EQ(0.5f, root.GetFloatValue("F", 2));
    EXPECT_EQ(2.0f, root.GetFloatValue("Absent", 2));

    HostDouble::Instance().ClearCalls();
    // An option that is present with the wrong type raises an error instead of falling back to the
    // default, so a typing mistake in the configuration cannot go unnoticed.
    EXPECT_EQ(15, CodeOf([&] { root.GetStringValue("Wrong", ""); }));
    EXPECT_EQ(15, CodeOf([&] { root.GetIntegerValue("Wrong", 0); }));
    // The option "I" holds -4, an integer but negative, which the unsigned getter refuses.
    EXPECT_EQ(15, CodeOf([&] { root.GetUnsignedIntegerValue("I", 0); }));
    EXPECT_EQ(15, CodeOf([&] { root.GetBooleanValue("Wrong", false); }));
    EXPECT_EQ(15, CodeOf([&] { root.GetFloatValue("Wrong", 0); }));
    // At the root an option is named by its key alone.
    EXPECT_EQ("The configuration option \"Wrong\" is not a string as expected", Errors().at(0));
  }

  TEST_F(WrapperTest, SectionsCarryTheirPathIntoLaterMessages)
  {
    const VelmoraConfiguration root = Load("{ \"Odbc\" : { \"Inner\" : { \"N\" : \"4\" } }, \"Flat\" : 3 }");

    VelmoraConfiguration odbc, inner, absent;
    root.GetSection(odbc, "Odbc");
    odbc.GetSection(inner, "Inner");
    // A missing section is no error: the target becomes empty, gives defaults, and still carries
    // the path "Missing" for later messages.
    root.GetSection(absent, "Missing");

    // The path grows by one key and a dot at each level, from "Odbc" to "Odbc.Inner" to
    // "Odbc.Inner.N".
    EXPECT_EQ("Odbc.Inner.N", inner.GetPath("N"));
    EXPECT_EQ("Missing.N", absent.GetPath("N"));
    EXPECT_EQ(5u, absent.GetUnsignedIntegerValue("N", 5));

    HostDouble::Instance().ClearCalls();
    // "N" holds "4" in quotes, so the unsigned getter refuses its type and names the option by its
    // full path.
    EXPECT_EQ(15, CodeOf([&] { inner.GetUnsignedIntegerValue("N", 1); }));
    EXPECT_EQ(std::vector<std::string>{
                "The configuration option \"Odbc.Inner.N\" is not an integer as expected"},
              Errors());

    // A member that is no object is refused, and the target's path is set.
    HostDouble::Instance().ClearCalls();
    VelmoraConfiguration flat;
    EXPECT_EQ(15, CodeOf([&] { root.GetSection(flat, "Flat"); }));
    EXPECT_EQ(std::vector<std::string>{
                "The configuration section \"Flat\" is not an associative array as expected"},
              Errors());
    EXPECT_EQ("Flat.X", flat.GetPath("X"));

    // A section may be read into the object it is taken from.
    VelmoraConfiguration self = root;
    // Source and target are the same object here, so GetSection must not clear or overwrite the
    // target before it has taken the member out of the source.
    self.GetSection(self, "Odbc");
    EXPECT_TRUE(self.IsSection("Inner"));
    EXPECT_EQ("Odbc.Inner", self.GetPath("Inner"));
  }

  TEST_F(WrapperTest, ListsSetsAndDictionariesOfStrings)
  {
    const VelmoraConfiguration root = Load(
      "{ \"Single\" : \"a\", \"Empty\" : [], \"Twice\" : [\"b\", \"a\", \"b\"],"
      "  \"Mixed\" : [\"a\", 1, \"c\"], \"Map\" : { \"k\" : \"v\", \"l\" : \"w\" },"
      "  \"BadMap\" : { \"k\" : \"v\", \"z\" : 1 } }");

    std::list<std::string> list = {"previous"};
    EXPECT_FALSE(root.LookupListOfStrings(list, "Absent", true));
    // The list is emptied even when the option is absent, so the "previous" entry is gone although
    // the lookup returned false.
    EXPECT_TRUE(list.empty());

    // The last argument allows a lone text to stand for a list with one element. With false, the
    // same option raises error 15.
    EXPECT_TRUE(root.LookupListOfStrings(list, "Single", true));
    EXPECT_EQ(std::list<std::string>{"a"}, list);
    EXPECT_EQ(15, CodeOf([&] { root.LookupListOfStrings(list, "Single", false); }));

    EXPECT_TRUE(root.LookupListOfStrings(list, "Empty", false));
    EXPECT_TRUE(list.empty());

    EXPECT_TRUE(root.LookupListOfStrings(list, "Twice", false));
    // A list keeps the order and the duplicates of the configuration.
    EXPECT_EQ((std::list<std::string>{"b", "a", "b"}), list);

    HostDouble::Instance().ClearCalls();
    EXPECT_EQ(15, CodeOf([&] { root.LookupListOfStrings(list, "Mixed", false); }));
    // The elements before the wrong one have already been stored, so after an error the list is
    // partly filled and must not be used as a result.
    EXPECT_EQ(std::list<std::string>{"a"}, list);
    EXPECT_EQ(std::vector<std::string>{
                "The configuration option \"Mixed\" is not a list of strings as expected"},
              Errors());

    std::set<std::string> set = {"previous"};
    EXPECT_FALSE(root.LookupSetOfStrings(set, "Absent", true));
    // Unlike the list, the set keeps its old content when the option is absent, and also when the
    // lookup fails. A caller must go by the return value and not by whether the set is empty.
    EXPECT_EQ(std::set<std::string>{"previous"}, set);
    EXPECT_EQ(15, CodeOf([&] { root.LookupSetOfStrings(set, "Mixed", true); }));
    EXPECT_EQ(std::set<std::string>{"previous"}, set);
    EXPECT_TRUE(root.LookupSetOfStrings(set, "Twice", true));
    // On success the old content is replaced, and "b", "a", "b" shrinks to two elements.
    EXPECT_EQ((std::set<std::string>{"a", "b"}), set);

    std::map<std::string, std::string> map = {{"previous", "x"}};
    root.GetDictionary(map, "Absent");
    // GetDictionary empties its target for an absent option and raises nothing, so absent and
    // empty look the same to the caller.
    EXPECT_TRUE(map.empty());
    root.GetDictionary(map, "Map");
    EXPECT_EQ((std::map<std::string, std::string>{{"k", "v"}, {"l", "w"}}), map);

    HostDouble::Instance().ClearCalls();
    EXPECT_EQ(15, CodeOf([&] { root.GetDictionary(map, "Single"); }));
    EXPECT_EQ(15, CodeOf([&] { root.GetDictionary(map, "BadMap"); }));
    // As with the list, a failure leaves a partial result: "k" was stored before "z" turned out to
    // hold a number.
    EXPECT_EQ((std::map<std::string, std::string>{{"k", "v"}}), map);
    EXPECT_EQ("The configuration option \"BadMap\" is not a dictionary mapping strings to strings",
              Errors().at(1));
  }

  // ---------------------------------------------------------------------------
  // Version check

  TEST_F(WrapperTest, HostVersionIsComparedNumberByNumber)
  {
    struct Case
    {
      const char* hostVersion;
      // Whether this host version satisfies a required 1.9.2.
      bool at_1_9_2;
    };

    // The first number that differs decides: 1.8.99 fails because 8 is below 9, whatever follows,
    // and 1.9.10 passes because 10 is above 2. Texts that are not three numbers without a sign
    // count as too old instead of raising an error.
    const Case cases[] = {
      {"mainline", true},
      {"mainline-2", false},   // only the whole text counts
      {"1.9.2", true},
      {"1.9.10", true},
      {"1.10.0", true},
      {"2.0.0", true},
      {"1.9.1", false},
      {"1.8.99", false},
      {"0.9.5", false},
      {"1.9", false},
      {"", false},
      {"one.two.three", false},
      {"-1.9.2", false},
      {"1.-9.2", false},
    };

    for (const Case& c : cases)
    {
      HostDouble::Instance().SetHostVersion(c.hostVersion);
      EXPECT_EQ(c.at_1_9_2, CheckMinimalVelmoraVersion(1, 9, 2)) << c.hostVersion;
    }

    HostDouble::Instance().SetHostVersion("0.9.5");
    // The required version itself is enough, and one step more in the last number is not.
    EXPECT_TRUE(CheckMinimalVelmoraVersion(0, 9, 5));
    EXPECT_FALSE(CheckMinimalVelmoraVersion(0, 9, 6));
  }

  TEST_F(WrapperTest, TooOldHostIsReportedWithBothVersions)
  {
    HostDouble::Instance().SetHostVersion("1.3.0");
    // The function logs the error and returns normally, so it is up to the caller to stop the
    // start-up. The first version in the message comes from the host and the second from the
    // arguments.
    ReportMinimalVelmoraVersion(1, 4, 12);
    EXPECT_EQ(std::vector<std::string>{
                "Your version of the Velmora core (1.3.0) is too old to run this plugin (version 1.4.12 is required)"},
              Errors());
  }
}
