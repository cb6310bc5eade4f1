/*
 * Records the SQL that wrapped connections run as plain text and compares that text with a stored
 * file. A factory passed through Wrap reports statements and scripts to a TranscriptRecorder,
 * which forwards them to AddStatement and AddScript; the test itself adds headers and notes in
 * between. Everything appends to one string guarded by one mutex, so the order of calls is the
 * order of the transcript. MatchesGoldenFile then takes the finished text and either compares it,
 * reporting the first differing line, or rewrites the file when the environment asks for it.
 */
#include "Tests/Backend/GoldenTranscript.h"

#include "Tests/Support/RecordingDatabase.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  namespace
  {
    // The two types that arguments usually carry get short names; the others fall back to the
    // library's own enumeration text.
    const char* GetTypeName(ValueType type)
    {
      switch (type)
      {
        case ValueType_Integer64:
          return "integer";
        case ValueType_Utf8String:
          return "text";
        default:
          return EnumerationToString(type);
      }
    }

    // One bound value: a decimal integer, a quoted text, NULL; any other
    // type by its name.
    std::string FormatValue(const std::string& argument, const ArgumentType& type)
    {
      // The given type is optional. Without it there is nothing to tell how the value should be
      // read, so it must be tested before it is dereferenced below.
      if (!type.given)
      {
        return "(no value)";
      }

      switch (*type.given)
      {
        case ValueType_Integer64:
          return argument;
        case ValueType_Utf8String:
          return "\"" + EscapeForTranscript(argument) + "\"";
        case ValueType_Null:
          return "NULL";
        default:
          return std::string("(") + EnumerationToString(*type.given) + ")";
      }
    }

    // Writes what the connections of a wrapped factory record.
    class TranscriptRecorder : public IExecutionRecorder
    {
    public:
      explicit TranscriptRecorder(GoldenTranscript& transcript) :
        transcript_(transcript)
      {
      }

      virtual void RecordStatement(const ExecutedStatement& statement) override
      {
        std::vector<std::string> arguments;
        // arguments and types run in parallel, one entry per placeholder. Numbering starts at 1,
        // so an integer 42 in first place reads "[1] integer: 42".
        for (size_t i = 0; i < statement.arguments.size(); i++)
        {
          const ArgumentType& type = statement.types[i];
          arguments.push_back("[" + std::to_string(i + 1) + "] " + GetTypeName(type.declared) + ": " +
                              FormatValue(statement.arguments[i], type));
        }
        transcript_.AddStatement(statement.sql, arguments);
      }

      virtual void RecordScript(const std::string& script) override
      {
        transcript_.AddScript(script);
      }

    private:
      // A reference, not a copy: the lines land in the test's own transcript, which therefore has
      // to outlive the recorder.
      GoldenTranscript& transcript_;
    };


    std::vector<std::string> SplitLines(const std::string& text)
    {
      std::vector<std::string> lines;
      std::istringstream stream(text);
      std::string line;
      while (std::getline(stream, line))
      {
        lines.push_back(line);
      }
      return lines;
    }

    // On failure content keeps its old value, so the caller must look at the result to tell a
    // missing file from an empty one.
    bool ReadFile(std::string& content, const std::string& path)
    {
      // Binary mode keeps line endings as they are, since the later comparison is byte for byte.
      std::ifstream file(path, std::ios::binary);
      if (!file)
      {
        return false;
      }
      std::ostringstream buffer;
      buffer << file.rdbuf();
      content = buffer.str();
      return true;
    }

    // Through a temporary file, so that an interrupted update leaves the old file whole.
    bool WriteFile(const std::string& path, const std::string& content)
    {
      const std::string temporary = path + ".tmp";
      {
        // The inner block closes the stream before the rename, so the file is complete and no
        // longer open when it takes its final name.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << content;
        // A failed open or write leaves the stream in an error state, which flush passes on, so
        // this one test covers all three steps.
        if (!file.flush())
        {
          return false;
        }
      }
      return std::rename(temporary.c_str(), path.c_str()) == 0;
    }

    std::string GetGoldenFolder()
    {
      // The folder follows the path under which this source was compiled:
      // "a/b/GoldenTranscript.cpp" gives "a/b/Golden", and a bare file name gives "./Golden".
      const std::string source = __FILE__;
      const size_t slash = source.find_last_of('/');
      return (slash == std::string::npos ? std::string(".") : source.substr(0, slash)) + "/Golden";
    }

    bool IsUpdateRequested()
    {
      const char* value = std::getenv("ODBC_INDEX_UPDATE_GOLDEN");
      // Only the exact text "1" turns updating on; an unset variable, "0" or "true" leaves the
      // comparison in force.
      return value != nullptr && std::string(value) == "1";
    }

    void AppendNumbered(std::ostringstream& message,
                        const std::vector<std::string>& lines,
                        size_t from,
                        size_t to)
    {
      // Prints the half-open range from..to with line numbers counted from 1. The range is clipped
      // to the lines present, so callers may ask past the end.
      for (size_t i = from; i < to && i < lines.size(); i++)
      {
        message << "    " << (i + 1) << " | " << lines[i] << "\n";
      }
    }
  }


  IDatabaseFactory* GoldenTranscript::Wrap(IDatabaseFactory* inner)
  {
    return CreateRecordingFactory(inner, std::make_shared<TranscriptRecorder>(*this));
  }


  void GoldenTranscript::AddLines(const std::string& prefix, const std::string& text)
  {
    // Called with the mutex held. Every "\n" starts a continuation line,
    // a final one included, so that the text can be told byte for byte.
    std::vector<std::string> lines(1);
    // The list starts with one empty line, so an empty text still yields its prefix line. With the
    // prefix "SQL: ", the text "a\nb\n" becomes "SQL: a", "   | b" and "   |".
    for (char c : text)
    {
      if (c == '\n')
      {
        lines.emplace_back();
      }
      else
      {
        lines.back() += c;
      }
    }

    for (size_t i = 0; i < lines.size(); i++)
    {
      // Escaping comes after the split; done earlier, it would turn the newlines themselves into
      // "\x0a" and leave one long line.
      const std::string escaped = EscapeForTranscript(lines[i]);
      if (i == 0)
      {
        text_ += prefix + escaped + "\n";
      }
      else
      {
        text_ += (escaped.empty() ? "   |" : "   | " + escaped) + "\n";
      }
    }
  }


  void GoldenTranscript::AddOperation(const std::string& name)
  {
    // The lock covers the whole entry, so entries from several threads do not mix. The mutex is
    // not recursive, which is why AddLines takes no lock itself.
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += "\n== " + name + "\n";
  }


  void GoldenTranscript::AddStatement(const std::string& sql,
                                      const std::vector<std::string>& arguments)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    AddLines("SQL: ", sql);
    for (const std::string& argument : arguments)
    {
      text_ += "     " + argument + "\n";
    }
  }


  void GoldenTranscript::AddScript(const std::string& script)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    AddLines("SCRIPT: ", script);
  }


  void GoldenTranscript::AddNote(const std::string& note)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += note + "\n";
  }


  std::string GoldenTranscript::GetText() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }


  std::string EscapeForTranscript(const std::string& text)
  {
    static const char* const digits = "0123456789abcdef";

    std::string escaped;
    for (char c : text)
    {
      // Plain char may be signed: a UTF-8 byte such as 0xc3 would then be negative, count as a
      // control character and index digits out of bounds. As unsigned it is copied unchanged,
      // while a tab becomes "\x09".
      const unsigned char byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7f)
      {
        escaped += "\\x";
        escaped += digits[byte >> 4];
        escaped += digits[byte & 0x0f];
      }
      else
      {
        escaped += c;
      }
    }
    return escaped;
  }


  ::testing::AssertionResult MatchesGoldenFile(const std::string& fileName,
                                               const std::string& actual)
  {
    const std::string path = GetGoldenFolder() + "/" + fileName;

    std::string expected;
    // Read before the update branch too, so that an update leaves a file with equal content
    // untouched.
    const bool found = ReadFile(expected, path);

    if (IsUpdateRequested())
    {
      if (found && expected == actual)
      {
        std::cout << "[golden] unchanged: " << path << std::endl;
      }
      else if (WriteFile(path, actual))
      {
        std::cout << "[golden] written (ODBC_INDEX_UPDATE_GOLDEN=1): " << path << std::endl;
      }
      else
      {
        return ::testing::AssertionFailure() << "cannot write the golden file " << path;
      }
      return ::testing::AssertionSuccess();
    }

    if (!found)
    {
      return ::testing::AssertionFailure()
        << "no golden file " << path << "; run with ODBC_INDEX_UPDATE_GOLDEN=1 to write it";
    }

    if (expected == actual)
    {
      return ::testing::AssertionSuccess();
    }

    // The verdict is already reached on whole texts; the split into lines serves only the report.
    const std::vector<std::string> golden = SplitLines(expected);
    const std::vector<std::string> now = SplitLines(actual);

    size_t first = 0;
    while (first < golden.size() && first < now.size() && golden[first] == now[first])
    {
      first++;
    }

    std::string operation = "(none)";
    // Looks backwards from the last common line for the nearest "== " header. The test comes
    // before the decrement, so the unsigned index stops at 0, and a difference in the very first
    // line leaves "(none)".
    for (size_t i = first; i-- > 0;)
    {
      if (golden[i].compare(0, 3, "== ") == 0)
      {
        operation = golden[i];
        break;
      }
    }

    const size_t context = 3;
    std::ostringstream message;
    message << "the statements differ from " << path << " at line " << (first + 1)
            << ", in the operation " << operation << "\n"
            << "  before it, in both:\n";
    AppendNumbered(message, golden, first > context ? first - context : 0, first);
    message << "  golden file:\n";
    AppendNumbered(message, golden, first, first + context + 1);
    // One text may simply be a prefix of the other; then nothing is left to print on this side and
    // the end is named instead.
    if (first >= golden.size())
    {
      message << "    (end of file)\n";
    }
    message << "  sent now:\n";
    AppendNumbered(message, now, first, first + context + 1);
    if (first >= now.size())
    {
      message << "    (nothing more)\n";
    }
    message << "  (" << golden.size() << " lines in the golden file, " << now.size()
            << " now; a deliberate change is recorded with ODBC_INDEX_UPDATE_GOLDEN=1)";

    return ::testing::AssertionFailure() << message.str();
  }
}
