// Logging of the framework.
//
// One message is one log statement, written with the LOG macro:
//
//   LOG(WARNING) << "Connection lost, retrying in " << seconds << " seconds";
//
// Inside the host (plug-in mode, selected by InitializePluginContext) the
// finished text of each statement goes to the host's error, warning or
// information service, without prefix or newline; TRACE is never sent. Without
// a host context the stand-alone output writes prefixed lines to the standard
// error stream or to a file.
//
// A log statement never throws and never blocks on another statement: its text
// is gathered in the statement and handed over in one piece when it closes,
// so a statement may be opened while another one is being written on the same
// thread (an exception that logs itself, built while streaming a message).
// Statements may be opened from any thread. The set-up functions are meant
// for start-up; only the stand-alone ones take a lock.
#pragma once

#include "VelmoraFramework/Sources/Enumerations.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

struct _VelmoraPluginContext_t;

namespace Velmora
{
  namespace Logging
  {
    enum LogLevel : int32_t
    {
      LogLevel_Error = 0,
      LogLevel_Warning = 1,
      LogLevel_Info = 2,
      LogLevel_Trace = 3
    };

    // One bit per category, so that sets of categories are masks.
    enum LogCategory : int32_t
    {
      LogCategory_Generic = (1 << 0),
      LogCategory_Plugins = (1 << 1),
      LogCategory_Http = (1 << 2),
      LogCategory_Sqlite = (1 << 3),
      LogCategory_Dicom = (1 << 4),
      LogCategory_Jobs = (1 << 5),
      LogCategory_Lua = (1 << 6)
    };

    // ---- Texts ------------------------------------------------------------

    // "ERROR", "WARNING", "INFO", "TRACE"; raises ErrorCode_ParameterOutOfRange otherwise.
    const char* EnumerationToString(LogLevel level);

    // Exact, case-sensitive inverse of the above; raises ErrorCode_InternalError otherwise.
    LogLevel StringToLogLevel(const char* level);

    unsigned int GetCategoriesCount();

    // "generic", "plugins", "http", "sqlite", "dicom", "jobs", "lua".
    const char* GetCategoryName(LogCategory category);

    // The name of category (1 << index), index below GetCategoriesCount().
    const char* GetCategoryName(unsigned int index);

    // Exact, case-sensitive; false and "target" untouched for an unknown text.
    bool LookupCategory(LogCategory& target, const std::string& text);

    // ---- Levels -----------------------------------------------------------

    // Binds the module to the host; from then on every statement goes to the
    // host. Called once at start-up, before anything else is logged.
    void InitializePluginContext(void* pluginContext);

    // true: INFO for every category. false: neither INFO nor TRACE.
    void EnableInfoLevel(bool enabled);

    // true: INFO and TRACE for every category. false: no TRACE.
    void EnableTraceLevel(bool enabled);

    bool IsInfoLevelEnabled();

    bool IsTraceLevelEnabled();

    // Only for LogLevel_Info and LogLevel_Trace; enabling TRACE enables INFO,
    // disabling INFO disables TRACE. Other levels raise ErrorCode_ParameterOutOfRange.
    void SetCategoryEnabled(LogLevel level, LogCategory category, bool enabled);

    // ERROR and WARNING are always enabled.
    bool IsCategoryEnabled(LogLevel level, LogCategory category);

    // Whether a statement of this level and category produces output at all;
    // the LOG macro asks first so that filtered statements are not formatted.
    bool IsLogStatementEnabled(LogLevel level, LogCategory category);

    // ---- Stand-alone output -----------------------------------------------
    // For programs that run the framework without a host; in plug-in mode the
    // output below is never used. Those that open a file raise
    // ErrorCode_CannotWriteFile when it cannot be opened.

    // The standard error stream for every level, unless a stream set exists.
    void Initialize();

    // Closes the output; later statements only print a notice on stderr.
    void Finalize();

    // Back to the standard error stream, then reopens the last target.
    void Reset();

    // The streams are not owned and must outlive their use.
    void SetErrorWarnInfoLoggingStreams(std::ostream& errorStream,
                                        std::ostream& warningStream,
                                        std::ostream& infoStream);

    // Appends every level to the file (created when absent). Like the next
    // one, does nothing while no output is set up.
    void SetTargetFile(const std::string& path);

    // Writes every level to a new dated file "<program>.log.<date-time>.<pid>"
    // in an existing folder, and points the link "<program>.log" at it.
    void SetTargetFolder(const std::string& folder);

    void Flush();

    // The prefix of a stand-alone line, for instance
    // "I1219 10:05:03.000042 Foo.cpp:12] (http) ": level letter, month, day,
    // local time, the last component of the source path, the line and, for
    // INFO and TRACE outside the generic category, the category.
    std::string FormatLinePrefix(LogLevel level,
                                 LogCategory category,
                                 const char* file,
                                 int line,
                                 const struct tm& localTime,
                                 int microseconds);

    // ---- Statements -------------------------------------------------------

    // An output stream that discards everything written to it.
    class NullStream : public std::ostream
    {
    public:
      NullStream() :
        std::ostream(nullptr)
      {
      }
    };

    // The text of one statement being written (in Logging.cpp).
    class MessageStream;

    // One log statement, living on the caller's stack from its opening to
    // the end of the full expression. Not copyable; never throws.
    class InternalLogger
    {
    public:
      InternalLogger(LogLevel level, LogCategory category, const char* file, int line);

      InternalLogger(LogLevel level, const char* file, int line);

      InternalLogger(const InternalLogger&) = delete;
      InternalLogger& operator=(const InternalLogger&) = delete;

      ~InternalLogger();

      std::ostream& GetStream()
      {
        return *stream_;
      }

      template <typename T>
      std::ostream& operator<<(const T& value)
      {
        return *stream_ << value;
      }

    private:
      void Open(LogCategory category, const char* file, int line);

      void EmitToHost();

      void EmitStandalone();

      LogLevel level_;
      _VelmoraPluginContext_t* context_;     // the host at opening, null in stand-alone mode
      MessageStream* text_;                  // the thread's stream or own_; null when filtered
      std::unique_ptr<MessageStream> own_;   // when the thread's stream is already in use
      std::string prefix_;                   // stand-alone only
      bool isFallbackPrefix_;                // the prefix could not be built
      std::ostream* stream_;                 // text_, or a null stream
    };

    // Turns the stream expression of LOG into a void operand of "?:".
    struct StatementVoidifier
    {
      void operator&(std::ostream&)
      {
      }
    };
  }
}

#define VELMORA_LOG_LEVEL_ERROR ::Velmora::Logging::LogLevel_Error
#define VELMORA_LOG_LEVEL_WARNING ::Velmora::Logging::LogLevel_Warning
#define VELMORA_LOG_LEVEL_INFO ::Velmora::Logging::LogLevel_Info
#define VELMORA_LOG_LEVEL_TRACE ::Velmora::Logging::LogLevel_Trace

// LOG(ERROR), LOG(WARNING), LOG(INFO) or LOG(TRACE), followed by "<<" items.
// One expression, so it is safe inside an if without braces; when the
// statement is filtered the items are not evaluated.
#define LOG(level)                                                                  \
  !::Velmora::Logging::IsLogStatementEnabled(VELMORA_LOG_LEVEL_##level,             \
                                             ::Velmora::Logging::LogCategory_Generic) \
    ? (void) 0                                                                      \
    : ::Velmora::Logging::StatementVoidifier() &                                    \
        ::Velmora::Logging::InternalLogger(VELMORA_LOG_LEVEL_##level,               \
                                           ::Velmora::Logging::LogCategory_Generic, \
                                           __FILE__, __LINE__).GetStream()
