/*
 * Runs a function in a forked child and brings its text back through a pipe. The child writes the
 * result and leaves; the parent reads until the pipe closes, then collects the exit status. An
 * abnormal end is added to the text, so it cannot pass as success.
 */
#include "Tests/Framework/ForkedChild.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cerrno>
#include <exception>

#include <sys/wait.h>
#include <unistd.h>

namespace OdbcIndexTests
{
  namespace
  {
    void WriteAll(int fd, const std::string& text)
    {
      size_t written = 0;
      while (written < text.size())
      {
        // write may accept only part of the text, so the loop continues from what was taken.
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
        {
          continue;
        }
        if (n <= 0)
        {
          return;
        }
        written += static_cast<size_t>(n);
      }
    }

    std::string RunBody(const std::function<std::string()>& body)
    {
      // Exceptions become text here, so none unwinds into the child's copy of the test runner.
      try
      {
        return body();
      }
      catch (const Velmora::VelmoraException& e)
      {
        return std::string("VelmoraException ") + std::to_string(e.GetErrorCode()) + ": " + e.GetDetails();
      }
      catch (const std::exception& e)
      {
        return std::string("exception: ") + e.what();
      }
      catch (...)
      {
        return "unknown exception";
      }
    }
  }

  std::string RunInForkedChild(const std::function<std::string()>& body)
  {
    int channel[2];
    if (pipe(channel) != 0)
    {
      return "cannot create a pipe";
    }

    const pid_t child = fork();
    if (child < 0)
    {
      close(channel[0]);
      close(channel[1]);
      return "cannot fork";
    }

    if (child == 0)
    {
      close(channel[0]);
      WriteAll(channel[1], RunBody(body));
      close(channel[1]);
      _exit(0);
    }

    // While the parent holds this end open, read would never report end of file.
    close(channel[1]);

    std::string message;
    char buffer[512];
    for (;;)
    {
      const ssize_t n = read(channel[0], buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR)
      {
        continue;
      }
      if (n <= 0)
      {
        break;
      }
      message.append(buffer, static_cast<size_t>(n));
    }
    close(channel[0]);

    int status = 0;
    // Waiting comes after reading: a child blocked on a full pipe could not exit.
    while (waitpid(child, &status, 0) < 0)
    {
      if (errno != EINTR)
      {
        return "cannot wait for the child";
      }
    }

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
      return message + " (the child ended with wait status " + std::to_string(status) + ")";
    }

    return message;
  }
}
