/*
 * Turns each log statement into one line and sends it either to the host, when a plugin context is
 * registered, or to the stand-alone streams. An InternalLogger decides in its constructor whether
 * the statement passes the filters, lends the caller a per-thread text stream, and emits the
 * collected text in its destructor. Filtering reads atomic masks without a lock, while the
 * stand-alone outputs share one mutex that is taken only to write or reconfigure. Initialize,
 * Reset or SetErrorWarnInfoLoggingStreams must have created those outputs before a target file or
 * folder can take effect; after Finalize, a stand-alone message is replaced by a notice on the
 * standard error.
 */
#include "VelmoraFramework/Sources/Logging.h"

#include "Sdk/PluginContext.h"
#include "VelmoraFramework/Sources/SystemToolbox.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <boost/filesystem.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace Velmora
{
  namespace Logging
  {
    namespace
    {
      // Must match the names in GetCategoryName: each index below this count is turned into a bit
      // that needs a case there, otherwise LookupCategory raises instead of returning false.
      const unsigned int CATEGORIES_COUNT = 7;
      const uint32_t ALL_CATEGORIES = 0xffffffffu;

      // Starts with "E" because a line with this prefix goes to the error stream whatever its
      // level, see EmitStandalone.
      const char* const FALLBACK_PREFIX = "E???? ??:??:??.?????? ] ";

      const char* const FINALIZED_NOTICE =
        "ERROR: Trying to log a message after the finalization of the logging engine\n";

      // The stand-alone outputs: the streams of each level, and the file that
      // they point to when there is one.
      struct LoggingStreamsContext
      {
        std::string targetFile_;
        std::string targetFolder_;
        // Not owned. They refer either to the caller's streams, which must then outlive this
        // context, or to file_.
        std::ostream* error_;
        std::ostream* warning_;
        std::ostream* info_;
        // Null unless a target file or folder is in use; Flush relies on this to know whether
        // there is a file.
        std::unique_ptr<std::ofstream> file_;

        explicit LoggingStreamsContext(std::ostream& stream) :
          error_(&stream),
          warning_(&stream),
          info_(&stream)
        {
        }

        LoggingStreamsContext(std::ostream& error, std::ostream& warning, std::ostream& info) :
          error_(&error),
          warning_(&warning),
          info_(&info)
        {
        }

        // Takes ownership of an already opened file. The previous file, if any, is closed by the
        // first assignment, so the three pointers dangle until they are reassigned; callers hold
        // loggingStreamsMutex_ so that no writer can see that state.
        void PointAllAt(std::unique_ptr<std::ofstream> file)
        {
          file_ = std::move(file);
          error_ = file_.get();
          warning_ = file_.get();
          info_ = file_.get();
        }
      };

      // Written once at start-up, then only read; atomics keep the readers
      // of other threads well-defined at no cost.
      std::atomic<_VelmoraPluginContext_t*> pluginContext_(nullptr);
      // One bit per category. Each function that changes the masks leaves the TRACE bits a subset
      // of the INFO bits: enabling TRACE also enables INFO, and disabling INFO also disables
      // TRACE.
      std::atomic<uint32_t> infoCategoriesMask_(0);
      std::atomic<uint32_t> traceCategoriesMask_(0);

      // Guards the stand-alone outputs below; held only while one finished
      // line is written, or by the set-up functions.
      std::mutex loggingStreamsMutex_;
      std::unique_ptr<LoggingStreamsContext> loggingStreamsContext_;
      // Kept outside the context so that they survive Finalize and the replacement of the context;
      // Reset reads them to reopen the same target.
      std::string logTargetFile_;
      std::string logTargetFolder_;

      // Filtered statements write here. One per thread: a shared stream
      // would see its state flags written concurrently.
      NullStream& GetNullStream()
      {
        thread_local NullStream nullStream;
        return nullStream;
      }

      // A stream buffer that appends to a string.
      class StringAppendBuffer : public std::streambuf
      {
      public:
        explicit StringAppendBuffer(std::string& target) :
          target_(target)
        {
        }

      protected:
        // No put area is ever set, so single characters arrive here one by one, while longer runs
        // go through xsputn. An end-of-file argument appends nothing and still reports success, as
        // the result must differ from eof.
        int_type overflow(int_type c) override
        {
          if (!traits_type::eq_int_type(c, traits_type::eof()))
          {
            target_.push_back(traits_type::to_char_type(c));
          }
          return traits_type::not_eof(c);
        }

        std::streamsize xsputn(const char* text, std::streamsize count) override
        {
          target_.append(text, static_cast<size_t>(count));
          return count;
        }

      private:
        // Not owned; the string must outlive the buffer.
        std::string& target_;
      };
    }


    // The text of a statement, written through a stream straight into a
    // string that is handed on without a copy. Building a stream costs more
    // than writing most messages, so each thread reuses one (see Open).
    class MessageStream
    {
    public:
      MessageStream() :
        buffer_(text_),
        stream_(&buffer_),
        inUse_(false)
      {
      }

      // The stream, emptied and with a new stream's formatting.
      std::ostream& Begin()
      {
        text_.clear();
        // Drops error bits that an earlier statement may have left; with a failbit still set, the
        // stream would silently ignore the whole new message.
        stream_.clear();
        // These are the defaults of a new stream. Without them, a std::hex or a std::setprecision
        // used in one statement would change the numbers printed by the next one on the same
        // thread.
        stream_.flags(std::ios_base::skipws | std::ios_base::dec);
        stream_.precision(6);
        stream_.width(0);
        stream_.fill(' ');
        inUse_ = true;
        return stream_;
      }

      void End()
      {
        inUse_ = false;
        // Up to 64 KiB the memory is kept for the next message. A message of 100 KiB leaves a
        // larger capacity behind, so its string is swapped with an empty one; clear() alone would
        // normally keep the allocation.
        if (text_.capacity() > KEPT_CAPACITY)
        {
          std::string().swap(text_);   // one long message does not pin its memory
        }
      }

      bool IsInUse() const
      {
        return inUse_;
      }

      const std::string& GetText() const
      {
        return text_;
      }

    private:
      static const size_t KEPT_CAPACITY = 64 * 1024;

      // The declaration order matters: buffer_ refers to text_ and stream_ writes to buffer_, so
      // they are built in this order and destroyed in reverse.
      std::string text_;
      StringAppendBuffer buffer_;
      std::ostream stream_;
      // True between Begin and End, which tells a nested statement on the same thread that it
      // needs a stream of its own.
      bool inUse_;
    };


    namespace
    {
      // The thread's stream; a statement opened while another is being
      // written on the same thread (a value whose output logs) gets its own.
      MessageStream& GetThreadMessageStream()
      {
        thread_local MessageStream stream;
        return stream;
      }

      // The level is used as an index into the letters, so the order of "EWIT" has to follow the
      // numbering of LogLevel from Error to Trace.
      char GetLevelLetter(LogLevel level)
      {
        static const char LETTERS[] = "EWIT";
        return (level >= LogLevel_Error && level <= LogLevel_Trace) ? LETTERS[level] : '?';
      }

      // Uses localtime_r because several threads format prefixes at once and localtime shares a
      // static result. A failure raises: Open then falls back to the fixed prefix, whereas
      // SetTargetFolder lets it reach its caller.
      struct tm GetLocalTime(time_t seconds)
      {
        struct tm result;
        if (localtime_r(&seconds, &result) == nullptr)
        {
          throw std::runtime_error("Cannot convert the clock to local time");
        }

        return result;
      }

      // Accepts both separators, so "src/a.cpp" and "src\a.cpp" both give "a.cpp". The result
      // points into the argument, which must not be null; a path that ends with a separator gives
      // an empty text.
      const char* GetLastPathComponent(const char* path)
      {
        const char* last = path;
        for (const char* p = path; *p != '\0'; p++)
        {
          if (*p == '/' || *p == '\\')
          {
            last = p + 1;
          }
        }

        return last;
      }

      std::string FormatCurrentLinePrefix(LogLevel level, LogCategory category, const char* file, int line)
      {
        // The clock is read once so that both parts belong to the same instant: 5250000
        // microseconds since the epoch give 5 seconds and 250000 microseconds.
        const auto now = std::chrono::system_clock::now();
        const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch());
        const time_t seconds = static_cast<time_t>(sinceEpoch.count() / 1000000);
        const int microseconds = static_cast<int>(sinceEpoch.count() % 1000000);

        return FormatLinePrefix(level, category, file, line, GetLocalTime(seconds), microseconds);
      }

      // "<program>.log.<yyyymmdd-hhmmss>.<pid>" and the link "<program>.log".
      void GetLogPathsInFolder(std::string& logPath, std::string& linkPath, const std::string& folder)
      {
        namespace fs = boost::filesystem;

        if (!fs::is_directory(folder))
        {
          throw VelmoraException(ErrorCode_CannotWriteFile);
        }

        // The stem drops the last extension, so an executable named "server.exe" gives logs named
        // "server.log" and so on.
        const std::string base = fs::path(SystemToolbox::GetPathToExecutable()).stem().string();
        const struct tm now = GetLocalTime(time(nullptr));

        char stamp[64];
        // struct tm counts years from 1900 and months from 0, hence the two additions. The process
        // id keeps apart the logs of two processes started within the same second.
        snprintf(stamp, sizeof(stamp), "%04d%02d%02d-%02d%02d%02d.%d",
                 now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                 now.tm_hour, now.tm_min, now.tm_sec, SystemToolbox::GetProcessId());

        logPath = (fs::path(folder) / (base + ".log." + stamp)).string();
        linkPath = (fs::path(folder) / (base + ".log")).string();
      }
    }

    const char* EnumerationToString(LogLevel level)
    {
      switch (level)
      {
        case LogLevel_Error:
          return "ERROR";

        case LogLevel_Warning:
          return "WARNING";

        case LogLevel_Info:
          return "INFO";

        case LogLevel_Trace:
          return "TRACE";

        default:
          throw VelmoraException(ErrorCode_ParameterOutOfRange);
      }
    }

    // Exact, case-sensitive match: "INFO" is accepted, "info" is not. A null or unknown text
    // raises ErrorCode_InternalError.
    LogLevel StringToLogLevel(const char* level)
    {
      if (level != nullptr)
      {
        for (LogLevel candidate : { LogLevel_Error, LogLevel_Warning, LogLevel_Info, LogLevel_Trace })
        {
          if (strcmp(level, EnumerationToString(candidate)) == 0)
          {
            return candidate;
          }
        }
      }

      throw VelmoraException(ErrorCode_InternalError);
    }

    unsigned int GetCategoriesCount()
    {
      return CATEGORIES_COUNT;
    }

    const char* GetCategoryName(LogCategory category)
    {
      switch (category)
      {
        case LogCategory_Generic:
          return "generic";

        case LogCategory_Plugins:
          return "plugins";

        case LogCategory_Http:
          return "http";

        case LogCategory_Sqlite:
          return "sqlite";

        case LogCategory_Dicom:
          return "dicom";

        case LogCategory_Jobs:
          return "jobs";

        case LogCategory_Lua:
          return "lua";

        default:
          throw VelmoraException(ErrorCode_ParameterOutOfRange);
      }
    }

    const char* GetCategoryName(unsigned int index)
    {
      if (index >= CATEGORIES_COUNT)
      {
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
      }

      // Categories are single bits, so index 0 stands for the value 1 and index 3 for the value 8.
      // The bound above keeps the shift within the known categories.
      return GetCategoryName(static_cast<LogCategory>(1 << index));
    }

    // Exact match of the lower-case names; "target" is left untouched when nothing matches.
    bool LookupCategory(LogCategory& target, const std::string& text)
    {
      for (unsigned int i = 0; i < CATEGORIES_COUNT; i++)
      {
        if (text == GetCategoryName(i))
        {
          target = static_cast<LogCategory>(1 << i);
          return true;
        }
      }

      return false;
    }

    // Drops the stand-alone outputs, closing a log file if there was one, since statements go to
    // the host once the context is set. The pointer is not owned and must stay valid as long as
    // anything logs.
    void InitializePluginContext(void* pluginContext)
    {
      std::lock_guard<std::mutex> lock(loggingStreamsMutex_);
      loggingStreamsContext_.reset();
      pluginContext_ = static_cast<_VelmoraPluginContext_t*>(pluginContext);
    }

    void EnableInfoLevel(bool enabled)
    {
      if (enabled)
      {
        infoCategoriesMask_ = ALL_CATEGORIES;
      }
      else
      {
        infoCategoriesMask_ = 0;
        traceCategoriesMask_ = 0;
      }
    }

    void EnableTraceLevel(bool enabled)
    {
      if (enabled)
      {
        infoCategoriesMask_ = ALL_CATEGORIES;
        traceCategoriesMask_ = ALL_CATEGORIES;
      }
      else
      {
        traceCategoriesMask_ = 0;
      }
    }

    // One enabled category is enough for this to be true; use IsCategoryEnabled to know about a
    // particular one.
    bool IsInfoLevelEnabled()
    {
      return infoCategoriesMask_ != 0;
    }

    bool IsTraceLevelEnabled()
    {
      return traceCategoriesMask_ != 0;
    }

    // Changes one category and leaves the others alone. With INFO and TRACE both enabled for a
    // category, disabling INFO turns both off, whereas disabling TRACE leaves INFO on. ERROR and
    // WARNING cannot be filtered, so any other level raises.
    void SetCategoryEnabled(LogLevel level, LogCategory category, bool enabled)
    {
      const uint32_t bit = static_cast<uint32_t>(category);

      if (level == LogLevel_Info)
      {
        if (enabled)
        {
          infoCategoriesMask_ |= bit;
        }
        else
        {
          infoCategoriesMask_ &= ~bit;
          traceCategoriesMask_ &= ~bit;
        }
      }
      else if (level == LogLevel_Trace)
      {
        if (enabled)
        {
          traceCategoriesMask_ |= bit;
          infoCategoriesMask_ |= bit;
        }
        else
        {
          traceCategoriesMask_ &= ~bit;
        }
      }
      else
      {
        throw VelmoraException(ErrorCode_ParameterOutOfRange,
                               "Can only modify the parameters of the INFO and TRACE levels", true);
      }
    }

    bool IsCategoryEnabled(LogLevel level, LogCategory category)
    {
      const uint32_t bit = static_cast<uint32_t>(category);

      switch (level)
      {
        case LogLevel_Error:
        case LogLevel_Warning:
          return true;

        case LogLevel_Info:
          return (infoCategoriesMask_ & bit) != 0;

        case LogLevel_Trace:
          return (traceCategoriesMask_ & bit) != 0;

        default:
          return false;
      }
    }

    // The filter that Open applies. It differs from IsCategoryEnabled only when a host is
    // registered.
    bool IsLogStatementEnabled(LogLevel level, LogCategory category)
    {
      // The host never receives TRACE, whatever the masks say.
      if (pluginContext_ != nullptr && level == LogLevel_Trace)
      {
        return false;
      }

      return IsCategoryEnabled(level, category);
    }

    void Initialize()
    {
      std::lock_guard<std::mutex> lock(loggingStreamsMutex_);
      // A repeated call keeps the outputs already configured, including an open log file.
      if (!loggingStreamsContext_)
      {
        loggingStreamsContext_.reset(new LoggingStreamsContext(std::cerr));
      }
    }

    // Closes the log file, if any, but keeps the remembered targets, so that a later Reset can
    // reopen them.
    void Finalize()
    {
      std::lock_guard<std::mutex> lock(loggingStreamsMutex_);
      loggingStreamsContext_.reset();
    }

    void Reset()
    {
      // The targets are copied and the lock released before the calls below, because SetTargetFile
      // and SetTargetFolder take the same non-recursive mutex and would otherwise deadlock.
      std::string file, folder;

      {
        std::lock_guard<std::mutex> lock(loggingStreamsMutex_);
        loggingStreamsContext_.reset(new LoggingStreamsContext(std::cerr));
        file = logTargetFile_;
        folder = logTargetFolder_;
      }

      if (!file.empty())
      {
        // Reopened in append mode, so the earlier lines of the file are preserved.
        SetTargetFile(file);
      }
      else if (!folder.empty())
      {
        // Computes a new time stamp, so logging normally continues in a new file of the same
        // folder.
        SetTargetFolder(folder);
      }
    }

    void SetErrorWarnInfoLoggingStreams(std::ostream& errorStream,
                                        std::ostream& warningStream,
                                        std::ostream& infoStream)
    {
      std::lock_guard<std::mutex> lock(loggingStreamsMutex_);
      // Only the addresses are stored: the three streams must live until the outputs are replaced
      // or finalized. The remembered targets are not changed, so a later Reset goes back to them.
      loggingStreamsContext_.reset(new LoggingStreamsContext(errorStream, warningStream, infoStream));
    }

    void SetTargetFile(const std::string& path)
    {
      std::lock_guard<std::mutex> lock(loggingStreamsMutex_);

      // Without outputs, that is before Initialize or after Finalize, the call does nothing and
      // the path is not remembered.
      if (loggingStreamsContext_)
      {
        // Opened before anything is replaced: if it fails, the previous outputs and the remembered
        // path stay as they were.
        std::unique_ptr<std::ofstream> file(new std::ofstream(path.c_str(), std::fstream::app));
        if (!file->is_open())
        {
          throw VelmoraException(ErrorCode_CannotWriteFile);
        }

        loggingStreamsContext_->PointAllAt(std::move(file));
        loggingStreamsContext_->targetFile_ = path;
        loggingStreamsContext_->targetFolder_.clear();
        logTargetFile_ = path;
      }
    }

    void SetTargetFolder(const std::string& folder)
    {
      {
        std::lock_guard<std::mutex> lock(loggingStreamsMutex_);
        if (!loggingStreamsContext_)
        {
          return;
        }
      }

      // Outside the lock: naming the file may raise, and an exception that
      // logs itself must not find the lock taken.
      std::string logPath, linkPath;
      GetLogPathsInFolder(logPath, linkPath, folder);

      std::lock_guard<std::mutex> lock(loggingStreamsMutex_);

      // Checked again because the lock was released meanwhile, and another thread may have called
      // Finalize.
      if (loggingStreamsContext_)
      {
        // A relative link, so that the folder can be moved as a whole.
        boost::filesystem::remove(linkPath);
        // Creating a link fails if the name already exists, hence the removal just before. Only
        // the file name is given as the link's destination, which resolves within the link's own
        // folder.
        boost::filesystem::create_symlink(boost::filesystem::path(logPath).filename(), linkPath);

        std::unique_ptr<std::ofstream> file(new std::ofstream(logPath.c_str(), std::fstream::trunc));
        if (!file->is_open())
        {
          throw VelmoraException(ErrorCode_CannotWriteFile);
        }

        loggingStreamsContext_->PointAllAt(std::move(file));
        loggingStreamsContext_->targetFile_.clear();
        loggingStreamsContext_->targetFolder_ = folder;
        logTargetFolder_ = folder;
      }
    }

    void Flush()
    {
      // Nothing is buffered here when a host receives the messages. Stand-alone, only a log file
      // is flushed, not streams supplied by the caller.
      if (pluginContext_ == nullptr)
      {
        std::lock_guard<std::mutex> lock(loggingStreamsMutex_);
        if (loggingStreamsContext_ && loggingStreamsContext_->file_)
        {
          loggingStreamsContext_->file_->flush();
        }
      }
    }

    std::string FormatLinePrefix(LogLevel level,
                                 LogCategory category,
                                 const char* file,
                                 int line,
                                 const struct tm& localTime,
                                 int microseconds)
    {
      char date[64];
      snprintf(date, sizeof(date), "%c%02d%02d %02d:%02d:%02d.%06d ",
               GetLevelLetter(level), localTime.tm_mon + 1, localTime.tm_mday,
               localTime.tm_hour, localTime.tm_min, localTime.tm_sec, microseconds);

      std::string prefix = date;
      prefix += GetLastPathComponent(file != nullptr ? file : "");
      prefix += ":" + std::to_string(line) + "] ";

      // Only INFO and TRACE can be filtered by category, and only they show it: an INFO line of
      // the HTTP category ends its prefix with "(http) ". The generic category is left out.
      if ((level == LogLevel_Info || level == LogLevel_Trace) &&
          category != LogCategory_Generic)
      {
        prefix += "(" + std::string(GetCategoryName(category)) + ") ";
      }

      return prefix;
    }

    InternalLogger::InternalLogger(LogLevel level, LogCategory category, const char* file, int line) :
      level_(level),
      context_(nullptr),
      text_(nullptr),
      isFallbackPrefix_(false),
      stream_(&GetNullStream())
    {
      Open(category, file, line);
    }

    InternalLogger::InternalLogger(LogLevel level, const char* file, int line) :
      level_(level),
      context_(nullptr),
      text_(nullptr),
      isFallbackPrefix_(false),
      stream_(&GetNullStream())
    {
      Open(LogCategory_Generic, file, line);
    }

    // Leaves text_ null when the statement is filtered out or cannot be prepared. stream_ then
    // refers to the null stream, so the caller can write without checking, and the destructor
    // emits nothing.
    void InternalLogger::Open(LogCategory category, const char* file, int line)
    {
      try
      {
        // Remembered for the whole statement, so that the destructor picks the same destination
        // for which the prefix was or was not built.
        context_ = pluginContext_;

        if (!IsLogStatementEnabled(level_, category))
        {
          return;
        }

        // Only stand-alone lines get a prefix; the host is given the bare message.
        if (context_ == nullptr)
        {
          try
          {
            // Done before the thread's stream is claimed, so a failure here costs only the prefix:
            // the message is still written, with the fallback one.
            prefix_ = FormatCurrentLinePrefix(level_, category, file, line);
          }
          catch (...)
          {
            prefix_ = FALLBACK_PREFIX;
            isFallbackPrefix_ = true;
          }
        }

        MessageStream& shared = GetThreadMessageStream();
        // Happens when a value being written to one statement logs by itself. Reusing the shared
        // stream would clear the outer message halfway, so the inner one pays for a separate
        // stream and is emitted first.
        if (shared.IsInUse())
        {
          own_.reset(new MessageStream);
          text_ = own_.get();
        }
        else
        {
          text_ = &shared;
        }

        stream_ = &text_->Begin();
      }
      catch (...)
      {
        // Out of memory: the statement is dropped rather than thrown.
        text_ = nullptr;
        own_.reset();
        stream_ = &GetNullStream();
      }
    }

    // The end of the statement, when the text is complete. Exceptions are swallowed because one
    // that escaped a destructor would terminate the process.
    InternalLogger::~InternalLogger()
    {
      if (text_ != nullptr)
      {
        try
        {
          if (context_ != nullptr)
          {
            EmitToHost();
          }
          else
          {
            EmitStandalone();
          }
        }
        catch (...)
        {
          // Nothing sensible is left to do with a message that cannot be written.
        }

        // Runs even if the emission failed; otherwise the thread's stream would stay marked as in
        // use and each later statement of the thread would have to build its own.
        text_->End();
      }
    }

    void InternalLogger::EmitToHost()
    {
      int32_t service;
      switch (level_)
      {
        case LogLevel_Error:
          service = HostService_LogError;
          break;

        case LogLevel_Warning:
          service = HostService_LogWarning;
          break;

        case LogLevel_Info:
          service = HostService_LogInfo;
          break;

        // TRACE has no host service here. Open already filters it out when a host is registered.
        default:
          return;
      }

      if (context_->callService != nullptr)
      {
        // Passed as a C string without a length, so a message with an embedded zero byte is seen
        // only up to that byte.
        context_->callService(context_, service, text_->GetText().c_str());  // The host's result is of no use here.
      }
    }

    void InternalLogger::EmitStandalone()
    {
      const std::string& text = text_->GetText();

      // Held from the choice of the stream to the flush: lines of different threads do not mix,
      // and the stream cannot be replaced or closed in between.
      std::lock_guard<std::mutex> lock(loggingStreamsMutex_);

      if (!loggingStreamsContext_)
      {
        // The message itself is dropped and only the fixed notice appears. This also happens when
        // the outputs were never initialized.
        std::cerr << FINALIZED_NOTICE;
        return;
      }

      std::ostream* target;
      if (isFallbackPrefix_)
      {
        // A line whose time and origin could not be formatted is reported as an error, even if the
        // statement was INFO.
        target = loggingStreamsContext_->error_;
      }
      else
      {
        switch (level_)
        {
          case LogLevel_Warning:
            target = loggingStreamsContext_->warning_;
            break;

          case LogLevel_Info:
          case LogLevel_Trace:
            target = loggingStreamsContext_->info_;
            break;

          default:
            target = loggingStreamsContext_->error_;
            break;
        }
      }

      *target << prefix_ << text << "\n";
      // Flushed line by line so that the last messages are not left in the stream's buffer if the
      // process dies.
      target->flush();
    }
  }
}
