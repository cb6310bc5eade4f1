/*
 * Keeps one process-wide list of database passwords and fails a test when a captured text contains
 * one of them. The list is filled from the server connection strings on first use, under the
 * mutex, and grows through RememberPassword. ExpectNoPassword takes a copy of the list, expands a
 * password into the forms a driver may print, and searches the text for them. Code that repoints
 * the server environment variables has to trigger that first use beforehand, or the earlier
 * passwords are missed.
 */
#include "Tests/Support/PasswordGuard.h"

#include "Tests/Support/TestDatabases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace OdbcIndexTests
{
  namespace
  {
    std::mutex mutex_;
    std::vector<std::string>* passwords_ = nullptr;   // never freed: checked up to process exit

    // A password as a driver may echo it: as written, in braces with "}}",
    // percent-encoded in a URL-like connection string, or a long enough run
    // of its letters and digits (which every encoding keeps).
    std::vector<std::string> GetRecognisableForms(const std::string& password)
    {
      std::vector<std::string> forms = {password};

      std::string braced;
      std::string encoded;
      std::string run;
      // For "ab}cdefgh" the forms are the password itself, the run "cdefgh", "ab}}cdefgh" and
      // "ab%7Dcdefgh".
      for (char c : password)
      {
        braced += (c == '}' ? "}}" : std::string(1, c));
        if (std::isalnum(static_cast<unsigned char>(c)))
        {
          encoded += c;
          run += c;
        }
        else
        {
          static const char* const HEX = "0123456789ABCDEF";
          encoded += '%';
          encoded += HEX[static_cast<unsigned char>(c) >> 4];
          encoded += HEX[static_cast<unsigned char>(c) & 15];
          // A run under six characters is dropped, because it could turn up by chance in text that
          // holds no password.
          if (run.size() >= 6)
          {
            forms.push_back(run);
          }
          run.clear();
        }
      }
      if (run.size() >= 6 && run != password)
      {
        forms.push_back(run);
      }
      forms.push_back(braced);
      forms.push_back(encoded);
      return forms;
    }

    // Under the lock.
    std::vector<std::string>& Passwords()
    {
      if (passwords_ == nullptr)
      {
        passwords_ = new std::vector<std::string>;
        for (DatabaseKind kind : {DatabaseKind::PostgreSQL, DatabaseKind::MariaDB})
        {
          const std::string password = GetServerPassword(kind);
          if (!password.empty() &&
              std::find(passwords_->begin(), passwords_->end(), password) == passwords_->end())
          {
            passwords_->push_back(password);
          }
        }
      }
      return *passwords_;
    }
  }


  std::vector<std::string> GetKnownPasswords()
  {
    // The lock is held until the returned copy is made, so callers can walk it while another
    // thread adds a password.
    std::lock_guard<std::mutex> lock(mutex_);
    return Passwords();
  }


  void RememberPassword(const std::string& password)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Passwords() and not GetKnownPasswords(), which would lock the same non-recursive mutex a
    // second time.
    std::vector<std::string>& passwords = Passwords();
    if (!password.empty() &&
        std::find(passwords.begin(), passwords.end(), password) == passwords.end())
    {
      passwords.push_back(password);
    }
  }


  void ExpectNoPassword(const std::string& text, const std::string& where)
  {
    for (const std::string& password : GetKnownPasswords())
    {
      for (const std::string& form : GetRecognisableForms(password))
      {
        const size_t found = text.find(form);
        if (found != std::string::npos)
        {
          const size_t line = static_cast<size_t>(std::count(text.begin(), text.begin() + found, '\n')) + 1;
          ADD_FAILURE() << "a database password (or a part of it) appears in " << where << ", line " << line;
          // The forms of one password overlap, so the first hit ends the search and a password
          // gives at most one failure per text.
          break;
        }
      }
    }
  }


  void ExpectNoPasswordInLogLine(const std::string& text)
  {
    if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
    {
      ExpectNoPassword(text, "a log line of the library");
    }
  }
}
