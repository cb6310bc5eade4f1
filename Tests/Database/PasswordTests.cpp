// Passwords never reach a log line or an error text, neither from the given
// connection string nor from the one the driver completes.
#include "Tests/Database/DatabaseTestSupport.h"
#include "Tests/Host/HostDouble.h"

#include <cstdio>

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  namespace
  {
    // Each test runs a manager whose connection string carries a password with a semicolon or
    // closing brace, then searches the recorded host log, and for a refused login the error
    // details, for that password. The fixture builds the string and the manager, then empties the
    // recorded calls, so the search covers what the test itself triggers. ExpectNoSecret looks for
    // the plain text and for the percent-encoded form that UrlEncoded gives, while Braced quotes a
    // value so that a connection string can carry it.
    std::string UrlEncoded(const std::string& text)
    {
      std::string result;
      for (unsigned char c : text)
      {
        if (isalnum(c))
        {
          result += static_cast<char>(c);
        }
        else
        {
          // Room for '%', two hex digits and the NUL: ';' becomes %3B. The loop variable is
          // unsigned, so a byte above 127 also stays at two digits.
          char buffer[4];
          snprintf(buffer, sizeof(buffer), "%%%02X", c);
          result += buffer;
        }
      }
      return result;
    }

    // ODBC quoting: inside braces a semicolon no longer ends the value, and a closing brace is
    // doubled, so sq;lite}pw becomes {sq;lite}}pw}.
    std::string Braced(const std::string& value)
    {
      std::string result = "{";
      for (char c : value)
      {
        result += (c == '}' ? "}}" : std::string(1, c));
      }
      return result + "}";
    }

    // "Driver={Name};rest" as "Driver={Name;rest".
    std::string ForgetDriverBrace(const std::string& connectionString)
    {
      const size_t brace = connectionString.find('}');
      return connectionString.substr(0, brace) + connectionString.substr(brace + 1);
    }

    // "Driver={Name};rest" as "Driver={Name};Description={x;rest".
    std::string OpenBraceAfterDriver(const std::string& connectionString)
    {
      const size_t brace = connectionString.find('}');
      return connectionString.substr(0, brace + 2) + "Description={x;" + connectionString.substr(brace + 2);
    }

    class PasswordTest : public DatabaseTest
    {
    protected:
      std::string password_;
      std::string connectionString_;

      virtual void SetUp() override
      {
        DatabaseTest::SetUp();
        if (!scratch_)
        {
          return;
        }

        connectionString_ = GetLibraryConnectionString(*scratch_);
        password_ = GetServerPassword(GetKind());
        if (GetKind() == DatabaseKind::SQLite)
        {
          // The SQLite driver ignores the attribute; it must be masked all the same.
          password_ = "sq;lite}pw";
          connectionString_ += "Pwd=" + Braced(password_) + ";";
        }
        // With a plain password, masking that stopped at the first semicolon or brace would pass
        // unnoticed.
        ASSERT_NE(std::string::npos, password_.find_first_of(";}")) << "the test needs a password with ; or }";
        manager_ = MakeManager(connectionString_);
        HostDouble::Instance().ClearCalls();
      }

      void ExpectNoSecret(const std::string& secret, const std::string& text)
      {
        EXPECT_EQ(std::string::npos, text.find(secret)) << text;
        EXPECT_EQ(std::string::npos, text.find(UrlEncoded(secret))) << text;
      }
    };
  }


  TEST_P(PasswordTest, ConnectingLogsMaskedConnectionStrings)
  {
    {
      DatabaseManager::StandaloneStatement statement(*manager_, "SELECT 1");
      statement.Execute();
    }
    manager_->Close();

    const std::string logs = HostDouble::Instance().GetAllLogText();
    // These three checks prove that the strings were logged and masked; an empty log would satisfy
    // the search for the secret too.
    EXPECT_NE(std::string::npos, logs.find("Creating an ODBC connection: "));
    EXPECT_NE(std::string::npos, logs.find("Returned connection string: "));
    EXPECT_NE(std::string::npos, logs.find("=****"));
    ExpectNoSecret(password_, logs);
  }


  TEST_P(PasswordTest, RefusedConnectionHidesTheAttemptedPassword)
  {
    if (GetKind() == DatabaseKind::SQLite)
    {
      GTEST_SKIP() << "SQLite has no login";
    }

    const std::string wrong = "wr;ong}pass";
    std::unique_ptr<DatabaseManager> manager =
      MakeManager(SetConnectionStringValue(connectionString_, "Pwd", Braced(wrong)));

    std::string details;
    try
    {
      manager->GetDatabase();
      FAIL() << "connected with a wrong password";
    }
    catch (Velmora::VelmoraException& e)
    {
      EXPECT_EQ(Velmora::ErrorCode_DatabaseUnavailable, e.GetErrorCode());
      details = e.GetDetails();
    }

    EXPECT_NE(std::string::npos, details.find("Error in SQLDriverConnect()"));
    ExpectNoSecret(wrong, details);
    ExpectNoSecret(wrong, HostDouble::Instance().GetAllLogText());
    // The refused string was derived from one holding the real password, so that one is searched
    // for as well.
    ExpectNoSecret(password_, HostDouble::Instance().GetAllLogText());
  }


  // A brace never closed (or closed only by a later value's brace) takes the
  // rest of the text into one value, so the login is no longer read as such;
  // neither may it be logged, nor the driver manager's echo of that value
  // ("Can't open lib '...'") reach an error text. A password without braces
  // leaves the brace open to the end.
  TEST_P(PasswordTest, ABraceLeftOpenShowsNothingAfterIt)
  {
    const std::string plainSecret = "Zq7SecretZq7";
    const std::string plain = SetConnectionStringValue(connectionString_, "Pwd", plainSecret);

    const struct
    {
      const char* name;
      std::string connectionString;
      std::string secret;
    } cases[] = {
      { "the driver name's brace forgotten", ForgetDriverBrace(connectionString_), password_ },
      { "a brace left open before the login", OpenBraceAfterDriver(connectionString_), password_ },
      { "the driver name's brace forgotten, plain password", ForgetDriverBrace(plain), plainSecret },
      { "a brace left open before the login, plain password", OpenBraceAfterDriver(plain), plainSecret },
    };

    for (const auto& c : cases)
    {
      SCOPED_TRACE(c.name);
      HostDouble::Instance().ClearCalls();

      std::string details;
      try
      {
        std::unique_ptr<DatabaseManager> manager = MakeManager(c.connectionString);
        manager->GetDatabase();
      }
      catch (Velmora::VelmoraException& e)
      {
        details = e.GetDetails();
      }

      // What the brace took in, as the driver manager reads it.
      const std::string taken = c.connectionString.substr(c.connectionString.find('{', 8) + 1);
      for (const std::string& text : { details, HostDouble::Instance().GetAllLogText() })
      {
        ExpectNoSecret(c.secret, text);
        EXPECT_EQ(std::string::npos, text.find(taken.substr(0, taken.find('}')))) << text;
      }
    }
  }


  INSTANTIATE_TEST_SUITE_P(AllDatabases, PasswordTest,
                           ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
