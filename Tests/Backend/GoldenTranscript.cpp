#include "Tests/Backend/GoldenTranscript.h"

#include "Framework/Common/GenericFormatter.h"
#include "Framework/Common/Integer64Value.h"
#include "Framework/Common/Utf8StringValue.h"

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

    std::string FormatValue(const IValue* value)
    {
      if (value == nullptr)
      {
        return "(no value)";
      }

      switch (value->GetType())
      {
        case ValueType_Integer64:
          return std::to_string(dynamic_cast<const Integer64Value&>(*value).GetValue());
        case ValueType_Utf8String:
          return "\"" + EscapeForTranscript(dynamic_cast<const Utf8StringValue&>(*value).GetContent()) + "\"";
        case ValueType_Null:
          return "NULL";
        default:
          return std::string("(") + EnumerationToString(value->GetType()) + ")";
      }
    }

    // The text and placeholders that the ODBC layer would prepare; the inner
    // statement is what the wrapped connection compiled.
    class TranscribedStatement : public IPrecompiledStatement
    {
    public:
      std::string sql;
      std::vector<std::string> names;
      std::vector<ValueType> declared;
      std::unique_ptr<IPrecompiledStatement> inner;

      TranscribedStatement(const Query& query, Dialect dialect)
      {
        // ODBC numbers its placeholders itself: "?" whatever the dialect,
        // while "${AUTOINCREMENT}" still follows the connection's dialect.
        GenericFormatter formatter(dialect);
        formatter.SetNamedDialect(Dialect_MSSQL);
        query.Format(sql, formatter);

        for (size_t i = 0; i < formatter.GetParametersCount(); i++)
        {
          names.push_back(formatter.GetParameterName(i));
          declared.push_back(formatter.GetParameterType(i));
        }
      }

      std::vector<std::string> DescribeArguments(const Dictionary& values) const
      {
        std::vector<std::string> arguments;
        for (size_t i = 0; i < names.size(); i++)
        {
          arguments.push_back("[" + std::to_string(i + 1) + "] " + GetTypeName(declared[i]) + ": " +
                              FormatValue(values.Find(names[i])));
        }
        return arguments;
      }
    };

    class TranscribedTransaction : public ITransaction
    {
    public:
      TranscribedTransaction(ITransaction* inner, GoldenTranscript& transcript) :
        inner_(inner),
        transcript_(transcript)
      {
      }

      virtual bool IsImplicit() const override
      {
        return inner_->IsImplicit();
      }

      virtual void Rollback() override
      {
        inner_->Rollback();
      }

      virtual void Commit() override
      {
        inner_->Commit();
      }

      virtual IResult* Execute(IPrecompiledStatement& statement, const Dictionary& parameters) override
      {
        TranscribedStatement& transcribed = dynamic_cast<TranscribedStatement&>(statement);
        transcript_.AddStatement(transcribed.sql, transcribed.DescribeArguments(parameters));
        return inner_->Execute(*transcribed.inner, parameters);
      }

      virtual void ExecuteWithoutResult(IPrecompiledStatement& statement, const Dictionary& parameters) override
      {
        TranscribedStatement& transcribed = dynamic_cast<TranscribedStatement&>(statement);
        transcript_.AddStatement(transcribed.sql, transcribed.DescribeArguments(parameters));
        inner_->ExecuteWithoutResult(*transcribed.inner, parameters);
      }

      virtual bool DoesTableExist(const std::string& name) override
      {
        return inner_->DoesTableExist(name);
      }

      virtual bool DoesTriggerExist(const std::string& name) override
      {
        return inner_->DoesTriggerExist(name);
      }

      virtual void ExecuteMultiLines(const std::string& sql) override
      {
        transcript_.AddScript(sql);
        inner_->ExecuteMultiLines(sql);
      }

    private:
      std::unique_ptr<ITransaction> inner_;
      GoldenTranscript& transcript_;
    };

    class TranscribedDatabase : public IDatabase
    {
    public:
      TranscribedDatabase(IDatabase* inner, GoldenTranscript& transcript) :
        inner_(inner),
        transcript_(transcript)
      {
      }

      virtual Dialect GetDialect() const override
      {
        return inner_->GetDialect();
      }

      virtual IPrecompiledStatement* Compile(const Query& query) override
      {
        std::unique_ptr<TranscribedStatement> statement(new TranscribedStatement(query, inner_->GetDialect()));
        statement->inner.reset(inner_->Compile(query));
        return statement.release();
      }

      virtual IPrecompiledStatement* CompileForSingleUse(const Query& query) override
      {
        std::unique_ptr<TranscribedStatement> statement(new TranscribedStatement(query, inner_->GetDialect()));
        statement->inner.reset(inner_->CompileForSingleUse(query));
        return statement.release();
      }

      virtual ITransaction* CreateTransaction(TransactionType type) override
      {
        return new TranscribedTransaction(inner_->CreateTransaction(type), transcript_);
      }

    private:
      std::unique_ptr<IDatabase> inner_;
      GoldenTranscript& transcript_;
    };

    class TranscribedFactory : public IDatabaseFactory
    {
    public:
      TranscribedFactory(IDatabaseFactory* inner, GoldenTranscript& transcript) :
        inner_(inner),
        transcript_(transcript)
      {
      }

      virtual IDatabase* Open() override
      {
        return new TranscribedDatabase(inner_->Open(), transcript_);
      }

    private:
      std::unique_ptr<IDatabaseFactory> inner_;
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

    bool ReadFile(std::string& content, const std::string& path)
    {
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
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << content;
        if (!file.flush())
        {
          return false;
        }
      }
      return std::rename(temporary.c_str(), path.c_str()) == 0;
    }

    std::string GetGoldenFolder()
    {
      const std::string source = __FILE__;
      const size_t slash = source.find_last_of('/');
      return (slash == std::string::npos ? std::string(".") : source.substr(0, slash)) + "/Golden";
    }

    bool IsUpdateRequested()
    {
      const char* value = std::getenv("ODBC_INDEX_UPDATE_GOLDEN");
      return value != nullptr && std::string(value) == "1";
    }

    void AppendNumbered(std::ostringstream& message,
                        const std::vector<std::string>& lines,
                        size_t from,
                        size_t to)
    {
      for (size_t i = from; i < to && i < lines.size(); i++)
      {
        message << "    " << (i + 1) << " | " << lines[i] << "\n";
      }
    }
  }


  IDatabaseFactory* GoldenTranscript::Wrap(IDatabaseFactory* inner)
  {
    return new TranscribedFactory(inner, *this);
  }


  void GoldenTranscript::AddLines(const std::string& prefix, const std::string& text)
  {
    // Called with the mutex held. Every "\n" starts a continuation line,
    // a final one included, so that the text can be told byte for byte.
    std::vector<std::string> lines(1);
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

    const std::vector<std::string> golden = SplitLines(expected);
    const std::vector<std::string> now = SplitLines(actual);

    size_t first = 0;
    while (first < golden.size() && first < now.size() && golden[first] == now[first])
    {
      first++;
    }

    std::string operation = "(none)";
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
