/*
 * Checks the numbers, descriptions and HTTP statuses of the error codes, and the exception class
 * that carries them. One table drives a parameterized test, and further tests guard the table's
 * completeness and the numbers outside it. The tests on details build exceptions with the log flag
 * off and look at what the object keeps through copy, assignment and throw. The logging tests use
 * a fixture that empties the shared host record first, since an exception writes its message while
 * it is being constructed.
 */
#include "VelmoraFramework/Sources/VelmoraException.h"

#include "Tests/Host/HostDouble.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Velmora;

namespace
{
  // One expected mapping. Code and status are plain numbers instead of enumerators, so the table
  // does not follow along when an enumerator changes.
  struct ErrorCodeRow
  {
    int32_t code;
    const char* description;
    // 500 is also what an unmapped code gets, so for such rows the status proves little and the
    // description is the stronger check.
    int32_t httpStatus;
  };

  // Every code with a text of its own. The numbers are what the host
  // receives: a renumbered enumerator breaks this table.
  const ErrorCodeRow ERROR_CODES[] = {
      {-1, "Internal error", 500},
      {0, "Success", 200},
      {1, "Error encountered within the plugin engine", 500},
      {2, "Not implemented yet", 500},
      {3, "Parameter out of range", 400},
      {4, "The server hosting Velmora is running out of memory", 500},
      {5, "Bad type for a parameter", 400},
      {6, "Bad sequence of calls", 500},
      {7, "Accessing an inexistent item", 404},
      {8, "Bad request", 400},
      {9, "Error in the network protocol", 500},
      {10, "Error while calling a system command", 500},
      {11, "Error with the database engine", 500},
      {12, "Badly formatted URI", 400},
      {13, "Inexistent file", 404},
      {14, "Cannot write to file", 500},
      {15, "Bad file format", 400},
      {16, "Timeout", 500},
      {17, "Unknown resource", 404},
      {18, "Incompatible version of the database", 500},
      {19, "The file storage is full", 500},
      {20, "Corrupted file (e.g. inconsistent MD5 hash)", 500},
      {21, "Inexistent tag", 404},
      {22, "Cannot modify a read-only data structure", 500},
      {23, "Incompatible format of the images", 500},
      {24, "Incompatible size of the images", 500},
      {25, "Error while using a shared library (plugin)", 500},
      {26, "Plugin invoking an unknown service", 500},
      {27, "Unknown DICOM tag", 500},
      {28, "Cannot parse a JSON document", 400},
      {29, "Bad credentials were provided to an HTTP request", 401},
      {30, "Badly formatted font file", 500},
      {31, "The plugin implementing a custom database back-end does not fulfill the proper interface", 500},
      {32, "Error in the plugin implementing a custom storage area", 500},
      {33, "The request is empty", 500},
      {34, "Cannot send a response which is acceptable according to the Accept HTTP header", 406},
      {35, "Cannot handle a NULL pointer", 500},
      {36, "The database is currently not available (probably a transient situation)", 503},
      {37, "This job was canceled", 500},
      {38, "Geometry error encountered in Brivo", 500},
      {39, "Cannot initialize SSL encryption, check out your certificates", 500},
      {40, "Calling a function that has been removed from the Velmora Framework", 500},
      {41, "Incorrect range request", 416},
      {42, "Database could not serialize access due to concurrent update, the transaction should be retried", 503},
      {43, "A bad revision number was provided, which might indicate conflict between multiple writers", 409},
      {1000, "SQLite: The database is not opened", 500},
      {1001, "SQLite: Connection is already open", 500},
      {1002, "SQLite: Unable to open the database", 500},
      {1003, "SQLite: This cached statement is already being referred to", 500},
      {1004, "SQLite: Cannot execute a command", 500},
      {1005, "SQLite: Rolling back a nonexistent transaction (have you called Begin()?)", 500},
      {1006, "SQLite: Committing a nonexistent transaction", 500},
      {1007, "SQLite: Unable to register a function", 500},
      {1008, "SQLite: Unable to flush the database", 500},
      {1009, "SQLite: Cannot run a cached statement", 500},
      {1010, "SQLite: Cannot step over a cached statement", 500},
      {1011, "SQLite: Bing a value while out of range (serious error)", 500},
      {1012, "SQLite: Cannot prepare a cached statement", 500},
      {1013, "SQLite: Beginning the same transaction twice", 500},
      {1014, "SQLite: Failure when committing the transaction", 500},
      {1015, "SQLite: Cannot start a transaction", 500},
      {2000, "The directory to be created is already occupied by a regular file", 500},
      {2001, "Unable to create a subdirectory or a file in the file storage", 500},
      {2002, "The specified path does not point to a directory", 500},
      {2003, "The TCP port of the HTTP server is privileged or already in use", 500},
      {2004, "The TCP port of the DICOM server is privileged or already in use", 500},
      {2005, "This HTTP status is not allowed in a REST API", 500},
      {2006, "The specified path does not point to a regular file", 500},
      {2007, "Unable to get the path to the executable", 500},
      {2008, "Cannot create a directory", 500},
      {2009, "An application entity title (AET) cannot be empty or be longer than 16 characters", 500},
      {2010, "No request handler factory for DICOM C-FIND SCP", 500},
      {2011, "No request handler factory for DICOM C-MOVE SCP", 500},
      {2012, "No request handler factory for DICOM C-STORE SCP", 500},
      {2013, "No application entity filter", 500},
      {2014, "DicomUserConnection: Unable to find the SOP class and instance", 500},
      {2015, "DicomUserConnection: No acceptable presentation context for modality", 500},
      {2016, "DicomUserConnection: The C-FIND command is not supported by the remote SCP", 500},
      {2017, "DicomUserConnection: The C-MOVE command is not supported by the remote SCP", 500},
      {2018, "Cannot store an instance", 500},
      {2019, "Only string values are supported when creating DICOM instances", 400},
      {2020, "Trying to override a value inherited from a parent module", 400},
      {2021, "Use \"Content\" to inject an image into a new DICOM instance", 400},
      {2022, "No payload is present for one instance in the series", 400},
      {2023, "The payload of the DICOM instance must be specified according to Data URI scheme", 400},
      {2024, "Trying to attach a new DICOM instance to an inexistent resource", 400},
      {2025, "Trying to attach a new DICOM instance to an instance (must be a series, study or patient)", 400},
      {2026, "Unable to get the encoding of the parent resource", 500},
      {2027, "Unknown modality", 500},
      {2028, "Bad ordering of filters in a job", 500},
      {2029, "Cannot convert the given JSON object to a Lua table", 500},
      {2030, "Cannot create the Lua context", 500},
      {2031, "Cannot execute a Lua command", 500},
      {2032, "Arguments cannot be pushed after the Lua function is executed", 500},
      {2033, "The Lua function does not give the expected number of outputs", 500},
      {2034, "The Lua function is not a predicate (only true/false outputs allowed)", 500},
      {2035, "The Lua function does not return a string", 500},
      {2036, "Another plugin has already registered a custom storage area", 500},
      {2037, "Another plugin has already registered a custom database back-end", 500},
      {2038, "Plugin trying to call the database during its initialization", 500},
      {2039, "Velmora has been built without SSL support", 500},
      {2040, "Unable to order the slices of the series", 500},
      {2041, "No request handler factory for DICOM C-Find Modality SCP", 500},
      {2042, "Cannot override the value of a tag that already exists", 500},
      {2043, "No request handler factory for DICOM N-ACTION SCP (storage commitment)", 500},
      {2044, "No request handler factory for DICOM C-GET SCP", 500},
      {3000, "Unsupported media type", 415},
  };

  // The fixture is empty because it only carries the parameter type. Each row runs as a test of
  // its own, so one wrong entry does not hide the others.
  class ErrorCodeTable : public ::testing::TestWithParam<ErrorCodeRow>
  {
  };
}

TEST_P(ErrorCodeTable, DescriptionAndHttpStatus)
{
  const ErrorCodeRow& row = GetParam();
  // The enumerator is reached through its number, which ties the number itself to the text and
  // status.
  const ErrorCode code = static_cast<ErrorCode>(row.code);

  EXPECT_STREQ(row.description, EnumerationToString(code));
  EXPECT_EQ(row.httpStatus, ConvertErrorCodeToHttpStatus(code));

  // An exception built from a code alone must take its status and its What() text from the same
  // mappings as the free functions.
  const VelmoraException e(code);
  EXPECT_EQ(row.code, e.GetErrorCode());
  EXPECT_EQ(row.httpStatus, e.GetHttpStatus());
  EXPECT_STREQ(row.description, e.What());
}

INSTANTIATE_TEST_SUITE_P(EveryCode, ErrorCodeTable, ::testing::ValuesIn(ERROR_CODES),
                         [](const ::testing::TestParamInfo<ErrorCodeRow>& info)
                         {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so -1 becomes "Minus1". Names must also be unique, which
                           // relies on each code having one row.
                           return (info.param.code < 0 ? "Minus" + std::to_string(-info.param.code) :
                                   std::to_string(info.param.code));
                         });

TEST(ErrorCodes, TableHasEveryCodeOnce)
{
  // There are 45 codes from -1 to 43, 16 from 1000 to 1015, 45 from 2000 to 2044, and 3000, which
  // makes 107. A new code needs a new row and a new count here.
  EXPECT_EQ(107u, sizeof(ERROR_CODES) / sizeof(ERROR_CODES[0]));

  // Each row is also compared with itself, so one match is the expected result. A code entered
  // twice counts 2 and is reported for both of its rows.
  for (const ErrorCodeRow& a : ERROR_CODES)
  {
    int occurrences = 0;
    for (const ErrorCodeRow& b : ERROR_CODES)
    {
      occurrences += (a.code == b.code ? 1 : 0);
    }

    EXPECT_EQ(1, occurrences) << a.code;
  }
}

TEST(ErrorCodes, ValuesOutsideTheTable)
{
  // The numbers sit next to the ends of the known ranges, such as 44 after 43 and 999 before 1000,
  // where an off-by-one would show. From 1000000 upwards a code is taken as a plugin's own and
  // gets a different text; 999999 is the last one below that limit.
  const struct
  {
    int32_t code;
    const char* description;
  } rows[] = {
    { -2, "Unknown error code" },
    { -1000, "Unknown error code" },
    { INT32_MIN, "Unknown error code" },
    { 44, "Unknown error code" },
    { 999, "Unknown error code" },
    { 1016, "Unknown error code" },
    { 2045, "Unknown error code" },
    { 2999, "Unknown error code" },
    { 3001, "Unknown error code" },
    { 999999, "Unknown error code" },
    { 1000000, "Error encountered within some plugin" },
    { 1000001, "Error encountered within some plugin" },
    { INT32_MAX, "Error encountered within some plugin" },
  };

  for (const auto& row : rows)
  {
    const ErrorCode code = static_cast<ErrorCode>(row.code);
    EXPECT_STREQ(row.description, EnumerationToString(code)) << row.code;
    // Unknown codes and plugin codes share the same fallback status.
    EXPECT_EQ(HttpStatus_500_InternalServerError, ConvertErrorCodeToHttpStatus(code)) << row.code;
  }
}

TEST(ErrorCodes, SurviveARoundTripThroughTheHostResultType)
{
  // The width matters because the host exchanges codes as 32-bit numbers: a narrower enumeration
  // would lose the large values tried below.
  EXPECT_EQ(4u, sizeof(ErrorCode));
  EXPECT_EQ(4u, sizeof(HttpStatus));

  // The list includes numbers without an enumerator and both extremes, since a plugin may hand
  // over a code this library does not know.
  for (int32_t number : { -1, 0, 42, 3000, 1000000, INT32_MAX, INT32_MIN })
  {
    const VelmoraPluginErrorCode fromHost = number;
    EXPECT_EQ(number, static_cast<VelmoraPluginErrorCode>(static_cast<ErrorCode>(fromHost)));
  }
}

TEST(VelmoraExceptionDetails, CodeAloneHasNoDetails)
{
  const VelmoraException e(ErrorCode_InexistentItem);
  EXPECT_FALSE(e.HasDetails());
  // Without details the getter gives an empty string and not a null pointer, so only HasDetails
  // tells this case from details that are empty.
  EXPECT_STREQ("", e.GetDetails());
  EXPECT_EQ(HttpStatus_404_NotFound, e.GetHttpStatus());
}

TEST(VelmoraExceptionDetails, EmptyDetailsArePresent)
{
  // The last argument is the log flag. Passing details counts as having them, whatever their
  // length.
  const VelmoraException e(ErrorCode_ParameterOutOfRange, "", false);
  EXPECT_TRUE(e.HasDetails());
  EXPECT_STREQ("", e.GetDetails());
  EXPECT_STREQ("Parameter out of range", e.What());
}

TEST(VelmoraExceptionDetails, WhatIsNeverTheDetails)
{
  // What() keeps to the fixed description, so code that wants the specific message must ask for
  // GetDetails.
  const VelmoraException e(ErrorCode_DatabaseEngine, "table missing", false);
  EXPECT_STREQ("Error with the database engine", e.What());
  EXPECT_STREQ("table missing", e.GetDetails());
}

TEST(VelmoraExceptionDetails, ExplicitStatusWins)
{
  // This code maps to 400 by default, so the 500 read back can only come from the argument.
  const VelmoraException withoutDetails(ErrorCode_ParameterOutOfRange, HttpStatus_500_InternalServerError);
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, withoutDetails.GetErrorCode());
  EXPECT_EQ(HttpStatus_500_InternalServerError, withoutDetails.GetHttpStatus());
  EXPECT_FALSE(withoutDetails.HasDetails());

  // The same for the constructor with details: Success alone would give 200.
  const VelmoraException withDetails(ErrorCode_Success, HttpStatus_404_NotFound, "gone", false);
  EXPECT_EQ(HttpStatus_404_NotFound, withDetails.GetHttpStatus());
  EXPECT_STREQ("gone", withDetails.GetDetails());
}

TEST(VelmoraExceptionDetails, CopyOwnsItsDetails)
{
  // The original lives on the heap so that it can be destroyed before the copy is read. If the
  // copy merely shared the pointer to the details, the checks below would read freed memory.
  std::unique_ptr<VelmoraException> original(new VelmoraException(ErrorCode_BadFileFormat, "line 3", false));
  const VelmoraException copy(*original);
  original.reset();

  EXPECT_EQ(ErrorCode_BadFileFormat, copy.GetErrorCode());
  EXPECT_EQ(HttpStatus_400_BadRequest, copy.GetHttpStatus());
  // Stops the test here if the details were lost, as the text comparison after it would then mean
  // nothing.
  ASSERT_TRUE(copy.HasDetails());
  EXPECT_STREQ("line 3", copy.GetDetails());

  // The target starts without details, so assignment has to create them.
  VelmoraException assigned(ErrorCode_Success);
  assigned = copy;
  EXPECT_STREQ("line 3", assigned.GetDetails());

  // The opposite direction: details already held must disappear, or an old message would stay
  // attached to a new code. The status has to follow as well, from 400 to 500.
  assigned = VelmoraException(ErrorCode_NotImplemented);
  EXPECT_FALSE(assigned.HasDetails());
  EXPECT_EQ(HttpStatus_500_InternalServerError, assigned.GetHttpStatus());
}

TEST(VelmoraExceptionDetails, ThrownByValueCaughtByReference)
{
  try
  {
    // The object in flight is separate from the expression that made it, so code, status and
    // details must survive the throw.
    throw VelmoraException(ErrorCode_DatabaseUnavailable, "server down", false);
  }
  catch (const VelmoraException& e)
  {
    EXPECT_EQ(ErrorCode_DatabaseUnavailable, e.GetErrorCode());
    EXPECT_EQ(HttpStatus_503_ServiceUnavailable, e.GetHttpStatus());
    EXPECT_STREQ("server down", e.GetDetails());
  }
}

namespace
{
  // Each case starts with an empty record of host calls.
  class VelmoraExceptionLogging : public ::testing::Test
  {
  protected:
    // A reference to the shared double, not a copy, so the tests see the calls made by the
    // exception's constructor.
    OdbcIndexTests::HostDouble& host_ = OdbcIndexTests::HostDouble::Instance();

    void SetUp() override
    {
      // The record outlives a single test. Without this, calls made by earlier tests would break
      // the exact counts below.
      host_.ClearCalls();
    }
  };
}

TEST_F(VelmoraExceptionLogging, LogFlagLogsDescriptionAndDetailsAtError)
{
  // Construction alone does the logging; nothing has to be thrown, and the object is not used
  // again.
  const VelmoraException e(ErrorCode_DatabaseEngine, "no such table", true);

  const std::vector<OdbcIndexTests::HostServiceCall> calls = host_.GetCalls();
  // Must be an assertion that stops the test, because the next lines index the first call.
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(HostService_LogError, calls[0].service);
  // The message is the description, a colon with a space, and the details.
  EXPECT_EQ("Error with the database engine: no such table", calls[0].text);
}

TEST_F(VelmoraExceptionLogging, EmptyDetailsLogOnlyTheSeparator)
{
  // This goes through the constructor with an explicit status, so its logging is covered too.
  // Empty details still count as details, which is why the separator is written with nothing after
  // it.
  const VelmoraException e(ErrorCode_ParameterOutOfRange, HttpStatus_400_BadRequest, "", true);
  EXPECT_EQ(std::vector<std::string>{ "Parameter out of range: " }, host_.GetLogTexts(HostService_LogError));
}

TEST_F(VelmoraExceptionLogging, NothingLoggedWithoutTheFlag)
{
  // Three objects that must stay silent: details with the flag off, a code alone, and a copy.
  const VelmoraException a(ErrorCode_DatabaseEngine, "quiet", false);
  const VelmoraException b(ErrorCode_DatabaseEngine);
  const VelmoraException c(a);
  // The whole record is examined, so a message at any other level would fail the test as well.
  EXPECT_TRUE(host_.GetCalls().empty());
}
