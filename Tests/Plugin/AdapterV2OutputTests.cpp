// The answer sink of the older host interface, in process: every answer is one
// service call whose record the stand-in host copies at once.

#include "Framework/Plugins/DatabaseBackendAdapterV2Output.h"
#include "Tests/Host/StandInDatabaseV2.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  using namespace OdbcIndexTests;
  using VelmoraDatabases::DatabaseBackendAdapterV2;

  typedef DatabaseBackendAdapterV2::Output Output;

  // A host context whose answer service feeds one stand-in database; nothing
  // else is answered.
  class AnswerHost
  {
  public:
    AnswerHost() :
      database_(EmptyBackend(), EmptyExtensions(), sizeof(DatabaseExtensionsTableV2), nullptr)
    {
      // Clearing comes before the assignments, which it would otherwise wipe. Every context field
      // that is not set below stays zero.
      std::memset(&context_, 0, sizeof(context_));
      // CallService is static and has no object of its own, so it finds this one through
      // hostPrivate. The context therefore holds the address of this very AnswerHost: a copied or
      // moved host would still send its answers to the original.
      context_.hostPrivate = this;
      context_.hostVersion = "1.9.1";
      context_.callService = &AnswerHost::CallService;
    }

    _VelmoraPluginContext_t* GetContext()
    {
      return &context_;
    }

    StandInDatabaseV2& GetDatabase()
    {
      return database_;
    }

    // The answers that "action" made the sink send.
    HostAnswersV2 Capture(const std::function<void()>& action)
    {
      // The sink's service calls happen while CollectAnswers runs the lambda, and they fill
      // "answers" before it is returned. The lambda returns 0 because the collector expects a
      // result code from what it runs. Tests that expect an exception catch it inside "action", so
      // the collection still ends normally and the answers can be checked.
      HostAnswersV2 answers;
      database_.CollectAnswers(answers, [&] { action(); return 0; });
      return answers;
    }

  private:
    // Static, since it runs in the constructor's initialiser list, before the members exist. Every
    // entry is null, so nothing may be called through this table.
    static DatabaseBackendTableV2 EmptyBackend()
    {
      DatabaseBackendTableV2 table;
      std::memset(&table, 0, sizeof(table));
      return table;
    }

    static DatabaseExtensionsTableV2 EmptyExtensions()
    {
      DatabaseExtensionsTableV2 table;
      std::memset(&table, 0, sizeof(table));
      return table;
    }

    static VelmoraPluginErrorCode CallService(_VelmoraPluginContext_t* context, int32_t service, const void* params)
    {
      AnswerHost* host = static_cast<AnswerHost*>(context->hostPrivate);
      return service == HostService_DatabaseAnswer ? host->database_.ReceiveAnswer(params) : 26;
    }

    _VelmoraPluginContext_t context_;
    StandInDatabaseV2 database_;
  };

  // Fields of the same type hold different values, so a mix-up in the sink shows when whole
  // records are compared: content type 1 against compression type 2, size 1000 against 400,
  // "md5-u" against "md5-c".
  HostAttachment SomeAttachment()
  {
    HostAttachment attachment;
    attachment.uuid = "uuid-1";
    attachment.contentType = 1;
    attachment.uncompressedSize = 1000;
    attachment.uncompressedHash = "md5-u";
    attachment.compressionType = 2;
    attachment.compressedSize = 400;
    attachment.compressedHash = "md5-c";
    return attachment;
  }

  // Spreads the record into the sink's seven separate arguments, in the order the sink takes them.
  // The sink cases and the state test both use it.
  void SendAttachment(Output& output, const HostAttachment& a)
  {
    output.AnswerAttachment(a.uuid, a.contentType, a.uncompressedSize, a.uncompressedHash, a.compressionType,
                            a.compressedSize, a.compressedHash);
  }

  HostChange SomeChange()
  {
    HostChange change;
    change.seq = 42;
    change.changeType = 5;
    change.level = VelmoraPluginResourceType_Series;
    change.publicId = "series-1";
    change.date = "20260101T120000";
    return change;
  }

  // The level, the public id and the filled text fields all differ, so swapping for instance the
  // modality and the patient id on the way to the host would break the comparison with the
  // expected record.
  HostExportedResource SomeExportedResource()
  {
    HostExportedResource exported;
    exported.seq = 7;
    exported.level = VelmoraPluginResourceType_Study;
    exported.publicId = "study-1";
    exported.modality = "PACS";
    exported.date = "20260102T130000";
    exported.patientId = "PAT";
    exported.studyInstanceUid = "1.2.3";
    exported.seriesInstanceUid = "";
    exported.sopInstanceUid = "";
    return exported;
  }

  // One operation of the sink with the record that the host must have copied after it. "send"
  // receives the sink as an argument, so the same case can run on a fresh sink or on one shared by
  // several cases.
  struct SinkCase
  {
    const char* name;
    std::function<void(Output&)> send;
    HostAnswerV2 expected;
  };

  // Builds the table anew for each test that asks for it. The lambdas that use a, c or e capture
  // by value: these are locals of this function, and the returned cases outlive them, so a capture
  // by reference would dangle.
  std::vector<SinkCase> GetSinkCases()
  {
    const HostAttachment a = SomeAttachment();
    const HostChange c = SomeChange();
    const HostExportedResource e = SomeExportedResource();

    // Values are picked to expose conversions: 1LL << 40 is 1099511627776, which does not fit in
    // 32 bits, and -3 checks the sign. AnswerMatchingResource has a row for each overload, with
    // and without an instance, and SendEndOfSeries has a row for each of the two series it can
    // close here.
    return {
      {"SignalDeletedAttachment",
       [=](Output& o) { o.SignalDeletedAttachment(a.uuid, a.contentType, a.uncompressedSize, a.uncompressedHash,
                                                  a.compressionType, a.compressedSize, a.compressedHash); },
       HostAnswerV2::DeletedAttachment(a)},
      {"SignalDeletedResource", [](Output& o) { o.SignalDeletedResource("instance-1", VelmoraPluginResourceType_Instance); },
       HostAnswerV2::DeletedResource("instance-1", VelmoraPluginResourceType_Instance)},
      {"SignalRemainingAncestor", [](Output& o) { o.SignalRemainingAncestor("series-1", VelmoraPluginResourceType_Series); },
       HostAnswerV2::RemainingAncestor("series-1", VelmoraPluginResourceType_Series)},
      {"AnswerAttachment", [=](Output& o) { SendAttachment(o, a); }, HostAnswerV2::Attachment(a)},
      {"AnswerChange", [=](Output& o) { o.AnswerChange(c.seq, c.changeType, c.level, c.publicId, c.date); },
       HostAnswerV2::Change(c)},
      {"AnswerDicomTag", [](Output& o) { o.AnswerDicomTag(0x0010, 0x0020, "PAT^ID"); },
       HostAnswerV2::DicomTag(0x0010, 0x0020, "PAT^ID")},
      {"AnswerExportedResource",
       [=](Output& o) { o.AnswerExportedResource(e.seq, e.level, e.publicId, e.modality, e.date, e.patientId,
                                                 e.studyInstanceUid, e.seriesInstanceUid, e.sopInstanceUid); },
       HostAnswerV2::ExportedResource(e)},
      {"AnswerMatchingResource", [](Output& o) { o.AnswerMatchingResource("study-1"); },
       HostAnswerV2::MatchingResource("study-1")},
      {"AnswerMatchingResourceWithInstance", [](Output& o) { o.AnswerMatchingResource("study-1", "instance-9"); },
       HostAnswerV2::MatchingResource("study-1", "instance-9")},
      {"SendInt32", [](Output& o) { o.SendInt32(-3); }, HostAnswerV2::Int32(-3)},
      {"SendInt64", [](Output& o) { o.SendInt64(1LL << 40); }, HostAnswerV2::Int64(1LL << 40)},
      {"SendString", [](Output& o) { o.SendString(""); }, HostAnswerV2::String("")},
      {"SendResource", [](Output& o) { o.SendResource(12, VelmoraPluginResourceType_Study); },
       HostAnswerV2::Resource(12, VelmoraPluginResourceType_Study)},
      {"SendMetadata", [](Output& o) { o.SendMetadata(12, 7, "value"); }, HostAnswerV2::Metadata(12, 7, "value")},
      {"EndOfChanges", [](Output& o) { o.SendEndOfSeries(_VelmoraPluginDatabaseAnswerType_Change); },
       HostAnswerV2::EndOfChanges()},
      {"EndOfExportedResources", [](Output& o) { o.SendEndOfSeries(_VelmoraPluginDatabaseAnswerType_ExportedResource); },
       HostAnswerV2::EndOfExportedResources()}
    };
  }

  // Runs every case against a real sink and compares complete records, so a missing, doubled or
  // altered answer fails under the name of its case.
  TEST(AdapterV2Output, EachOperationSendsOneAnswerCarryingTheRegisteredHandle)
  {
    AnswerHost host;
    _VelmoraPluginDatabaseContext_t* handle = host.GetDatabase().GetHandle();

    for (const SinkCase& sinkCase : GetSinkCases())
    {
      SCOPED_TRACE(sinkCase.name);
      // A new sink for each case keeps the state of one operation from reaching the next. No state
      // is set, so the sink works in the one it is constructed with, which must let all these
      // kinds through.
      Output output(host.GetContext(), handle);
      // The comparison is between whole vectors: it demands exactly one answer as well as the
      // right fields in it.
      EXPECT_EQ(HostAnswersV2({sinkCase.expected}), host.Capture([&] { sinkCase.send(output); }));
    }

    // Read once after the loop, so both counters cover all the cases together. A non-zero count
    // fails the test without naming the case that caused it.
    EXPECT_EQ(0u, host.GetDatabase().CountForeignHandles());
    EXPECT_EQ(0u, host.GetDatabase().CountStrayAnswers());
  }

  // The record answers by the state that accepts them, besides All.
  struct RecordAnswer
  {
    // "kind" is the one state besides All in which "send" must succeed, and "refusal" is the exact
    // exception text expected in every other state.
    const char* name;
    Output::AllowedAnswers kind;
    const char* refusal;
    std::function<void(Output&)> send;
  };

  // Crosses every state with every record answer and every signal. Record answers depend on the
  // state, while the three signals must pass in all of them.
  TEST(AdapterV2Output, EachStateAcceptsAllOrItsOwnKindAndSignalsAlways)
  {
    const HostAttachment a = SomeAttachment();
    const HostExportedResource e = SomeExportedResource();

    // Six answers but five kinds: the two overloads of AnswerMatchingResource share one state and
    // one refusal text. An answer of a new kind needs its row here to be covered.
    const std::vector<RecordAnswer> answers = {
      {"attachment", Output::AllowedAnswers_Attachment, "Cannot answer with an attachment in the current state",
       [=](Output& o) { SendAttachment(o, a); }},
      {"change", Output::AllowedAnswers_Change, "Cannot answer with a change in the current state",
       [](Output& o) { o.AnswerChange(1, 2, VelmoraPluginResourceType_Patient, "p", "d"); }},
      {"tag", Output::AllowedAnswers_DicomTag, "Cannot answer with a DICOM tag in the current state",
       [](Output& o) { o.AnswerDicomTag(1, 2, "v"); }},
      {"exported", Output::AllowedAnswers_ExportedResource,
       "Cannot answer with an exported resource in the current state",
       [=](Output& o) { o.AnswerExportedResource(e.seq, e.level, e.publicId, e.modality, e.date, e.patientId,
                                                 e.studyInstanceUid, e.seriesInstanceUid, e.sopInstanceUid); }},
      {"match", Output::AllowedAnswers_MatchingResource, "Cannot answer with a matching resource in the current state",
       [](Output& o) { o.AnswerMatchingResource("r"); }},
      {"match with instance", Output::AllowedAnswers_MatchingResource,
       "Cannot answer with a matching resource in the current state",
       [](Output& o) { o.AnswerMatchingResource("r", "i"); }}
    };

    // Signals have no state of their own and no refusal text, which is why they are kept apart
    // from the table above.
    const std::vector<std::function<void(Output&)>> signals = {
      [=](Output& o) { o.SignalDeletedAttachment(a.uuid, a.contentType, a.uncompressedSize, a.uncompressedHash,
                                                 a.compressionType, a.compressedSize, a.compressedHash); },
      [](Output& o) { o.SignalDeletedResource("p", VelmoraPluginResourceType_Patient); },
      [](Output& o) { o.SignalRemainingAncestor("p", VelmoraPluginResourceType_Patient); }
    };

    AnswerHost host;

    // Walks the enumeration as consecutive integers from All to Metadata. A state added between
    // these two is covered without a change here, while one added after Metadata would be left out
    // until the bound is moved.
    for (int32_t state = Output::AllowedAnswers_All; state <= Output::AllowedAnswers_Metadata; state++)
    {
      for (const RecordAnswer& answer : answers)
      {
        SCOPED_TRACE(std::string(answer.name) + " in state " + std::to_string(state));

        Output output(host.GetContext(), host.GetDatabase().GetHandle());
        output.SetAllowedAnswers(static_cast<Output::AllowedAnswers>(state));

        // In state AllowedAnswers_Change, for example, the "change" row must send one answer with
        // no exception, and the "attachment" row must send nothing and raise its refusal text. In
        // state Metadata all six rows are refused, since none has that kind.
        const bool accepted = (state == Output::AllowedAnswers_All || state == answer.kind);
        std::string refusal;
        // The refusal is caught inside the action, so Capture returns normally and the number of
        // answers can be checked as well as the text. An exception that is not a
        // std::runtime_error would escape and fail the test. The "e" caught here hides the
        // exported resource "e" declared above.
        const HostAnswersV2 sent = host.Capture([&]
        {
          try
          {
            answer.send(output);
          }
          catch (const std::runtime_error& e)
          {
            refusal = e.what();
          }
        });

        EXPECT_EQ(accepted ? 1u : 0u, sent.size());
        EXPECT_EQ(accepted ? "" : answer.refusal, refusal);
      }

      // One sink takes all three signals in a row, so a signal must not use up or change the state
      // for the next one.
      Output output(host.GetContext(), host.GetDatabase().GetHandle());
      output.SetAllowedAnswers(static_cast<Output::AllowedAnswers>(state));
      for (const std::function<void(Output&)>& signal : signals)
      {
        EXPECT_EQ(1u, host.Capture([&] { signal(output); }).size()) << "state " << state;
      }
    }
  }

  // The sink must turn a non-zero result of the service call into an exception that carries the
  // same code, and the host must keep nothing.
  TEST(AdapterV2Output, AnAnswerThatTheHostRefusesRaisesTheHostsCode)
  {
    AnswerHost host;
    // Refusal starts at answer 0, the very first one, so every case below meets it, with code 7.
    host.GetDatabase().RefuseAnswersFrom(0, 7);

    // The same sink goes through all the cases: a refused answer must not stop later operations
    // from reaching the host.
    Output output(host.GetContext(), host.GetDatabase().GetHandle());

    for (const SinkCase& sinkCase : GetSinkCases())
    {
      SCOPED_TRACE(sinkCase.name);
      // Reset for each case. If an operation raised nothing, the code would stay 0 and differ from
      // the expected 7.
      int32_t code = 0;
      const HostAnswersV2 kept = host.Capture([&]
      {
        try
        {
          sinkCase.send(output);
        }
        catch (const Velmora::VelmoraException& e)
        {
          code = e.GetErrorCode();
        }
      });

      EXPECT_EQ(7, code);
      EXPECT_TRUE(kept.empty());
    }
  }

  TEST(AdapterV2Output, TheFactoryMakesSinksThatAcceptEverythingWithItsHandle)
  {
    AnswerHost host;
    DatabaseBackendAdapterV2::Factory factory(host.GetContext(), host.GetDatabase().GetHandle());

    // CreateOutput hands over ownership, and the unique_ptr deletes the sink through the
    // interface. "output" below only borrows it, so it must not be used after "made" is gone.
    std::unique_ptr<VelmoraDatabases::IDatabaseBackendOutput> made(factory.CreateOutput());
    // The factory returns the general interface, while the state and the handle can be read only
    // from the concrete sink. The cast gives null for another type, and the assertion then stops
    // the test before the pointer is used.
    Output* output = dynamic_cast<Output*>(made.get());
    ASSERT_NE(nullptr, output);
    EXPECT_EQ(Output::AllowedAnswers_All, output->GetAllowedAnswers());
    EXPECT_EQ(host.GetDatabase().GetHandle(), output->GetDatabase());

    EXPECT_EQ(HostAnswersV2({HostAnswerV2::DicomTag(1, 2, "v")}), host.Capture([&] { output->AnswerDicomTag(1, 2, "v"); }));
    EXPECT_EQ(0u, host.GetDatabase().CountForeignHandles());
  }

  // Covers the two ways of having no host: no context at all, and a zeroed context whose
  // callService is null. Both must fail in the constructor, not at the first answer.
  TEST(AdapterV2Output, ASinkNeedsAContextThatCanCallTheHost)
  {
    _VelmoraPluginContext_t noService;
    std::memset(&noService, 0, sizeof(noService));

    // The cast gives both list elements the same pointer type. With a bare nullptr the compiler
    // could not deduce the type of the list.
    for (_VelmoraPluginContext_t* context : {static_cast<_VelmoraPluginContext_t*>(nullptr), &noService})
    {
      try
      {
        Output output(context, nullptr);
        // Reached only when the constructor returns. An exception of another type is not caught
        // below and fails the test too.
        ADD_FAILURE() << "a sink was made without a host";
      }
      catch (const Velmora::VelmoraException& e)
      {
        EXPECT_EQ(Velmora::ErrorCode_NullPointer, e.GetErrorCode());
      }
    }
  }
}
