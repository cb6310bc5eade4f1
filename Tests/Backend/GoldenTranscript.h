// A plain-text transcript of the SQL that connections send, compared with a
// golden file of Tests/Backend/Golden so that any change of a text or of its
// bound arguments shows as a diff.
//
// Each statement is written as the ODBC layer hands it to the driver ("?"
// placeholders in every dialect, "${AUTOINCREMENT}" already rewritten), then
// one line per placeholder with the declared type, which decides the ODBC
// binding, and the value. Thread-safe.
#pragma once

#include "Framework/Common/IDatabaseFactory.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  class GoldenTranscript
  {
  public:
    // Wraps a connection factory (the result owns it): every statement run on
    // its connections is written here before it goes on, unchanged, to the
    // inner connection. The transcript must outlive the factory.
    VelmoraDatabases::IDatabaseFactory* Wrap(VelmoraDatabases::IDatabaseFactory* inner);

    // The header of the statements that follow: "== <name>".
    void AddOperation(const std::string& name);

    // "SQL: <text>" (a multi-line text goes on with "   | " lines), then
    // each argument as given, indented.
    void AddStatement(const std::string& sql,
                      const std::vector<std::string>& arguments);

    // A whole script handed over at once, as "SCRIPT: " and "   | " lines.
    void AddScript(const std::string& script);

    // A line of its own, such as "-> error 17".
    void AddNote(const std::string& note);

    std::string GetText() const;

  private:
    void AddLines(const std::string& prefix, const std::string& text);

    mutable std::mutex mutex_;
    std::string text_;
  };

  // Control characters as "\xNN": a value stays on one line of the transcript.
  std::string EscapeForTranscript(const std::string& text);

  // Compares the text with Tests/Backend/Golden/<fileName>, found beside this
  // source file. Fails with the first differing line and its context. With
  // ODBC_INDEX_UPDATE_GOLDEN=1 in the environment, writes the file instead
  // and says so.
  ::testing::AssertionResult MatchesGoldenFile(const std::string& fileName,
                                               const std::string& actual);
}
