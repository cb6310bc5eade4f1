// The fixture of the wrapper-family tests: a scripted host for the test's
// life, and the check that every host block and host object the test was
// handed has been released exactly once.
#pragma once

#include "Tests/Host/HostDouble.h"
#include "Tests/Host/ScriptedServiceHost.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace OdbcIndexTests
{
  // The code of the VelmoraException that "action" raises, 0 when it raises
  // none; any other exception escapes and fails the test.
  template <typename Action>
  int32_t CodeOf(Action action)
  {
    try
    {
      action();
      return 0;
    }
    catch (const Velmora::VelmoraException& e)
    {
      EXPECT_FALSE(e.HasDetails()) << "details: " << e.GetDetails();
      return e.GetErrorCode();
    }
  }

  inline std::string JoinLines(const std::vector<std::string>& lines)
  {
    std::string joined;
    for (const std::string& line : lines)
    {
      joined += line + "\n";
    }
    return joined;
  }

  // Scripts a service whose record has a "target" block to fill.
  template <typename Record>
  ScriptedServiceHost::Answer FillTarget(ScriptedServiceHost& host,
                                         const std::string& bytes,
                                         VelmoraPluginErrorCode result = 0)
  {
    return [&host, bytes, result](const void* raw)
    {
      if (result == 0)
      {
        host.Fill(static_cast<const Record*>(raw)->target, bytes);
      }
      return result;
    };
  }

  class SdkTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      HostDouble::Instance().ClearCalls();
    }

    void TearDown() override
    {
      host_.FinishSubmittedJobs();
      EXPECT_EQ(0u, host_.CountLiveBlocks()) << "blocks never released:\n" << JoinLines(host_.DescribeLiveBlocks());
      EXPECT_TRUE(host_.GetMemoryErrors().empty()) << JoinLines(host_.GetMemoryErrors());
      EXPECT_TRUE(host_.DescribeLiveObjects().empty())
        << "objects never released:\n" << JoinLines(host_.DescribeLiveObjects());
      EXPECT_TRUE(host_.GetObjectErrors().empty()) << JoinLines(host_.GetObjectErrors());
    }

    static std::vector<std::string> ErrorLogs()
    {
      return HostDouble::Instance().GetLogTexts(HostService_LogError);
    }

    static std::string AllLogs()
    {
      return HostDouble::Instance().GetAllLogText();
    }

    ScriptedServiceHost host_;
  };
}
