/*
 * Pins down the numbers, texts and conversions of the DICOM enumerations for resource levels,
 * encodings and transfer syntaxes. Tables give the expected values, and loops run the conversions
 * over them, in both directions where an inverse exists. Numbers outside an enumeration are cast
 * in to test the errors, and RaisedCode turns the exception into a code that can be compared.
 * GetDicomEncoding and LookupTransferSyntax instead return false and leave their output argument
 * as it was. The default encoding is shared by the whole process, so its test relies on starting
 * at Latin1 and sets that again at the end.
 */
#include "VelmoraFramework/Sources/Enumerations.h"

#include "Tests/Host/HostDouble.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using namespace Velmora;
using OdbcIndexTests::HostDouble;

namespace
{
  // Returns 0 if the action raises nothing, so a missing exception shows up as a wrong code. Other
  // exception types are not caught and fail the test.
  int32_t RaisedCode(const std::function<void()>& action)
  {
    try
    {
      action();
      return 0;
    }
    catch (const VelmoraException& e)
    {
      return e.GetErrorCode();
    }
  }

  // The order, from patient down to instance, matters: AboveOrEqual uses the index as row and
  // column of its table.
  const ResourceType LEVELS[] = {
    ResourceType_Patient, ResourceType_Study, ResourceType_Series, ResourceType_Instance
  };

  // Values that are no resource level.
  const int32_t NOT_LEVELS[] = { 0, 5, -1 };
}

TEST(ResourceLevels, Texts)
{
  const struct
  {
    ResourceType level;
    const char* text;
    const char* singular;
    const char* plural;
    const char* capitalSingular;
    const char* capitalPlural;
  } rows[] = {
    { ResourceType_Patient, "Patient", "patient", "patients", "Patient", "Patients" },
    { ResourceType_Study, "Study", "study", "studies", "Study", "Studies" },
    { ResourceType_Series, "Series", "series", "series", "Series", "Series" },
    { ResourceType_Instance, "Instance", "instance", "instances", "Instance", "Instances" },
  };

  for (const auto& row : rows)
  {
    // The reference points into the array, so the subtraction gives the row index; a loop over
    // copies would break this. It fixes the numbers as Patient = 1 to Instance = 4.
    EXPECT_EQ(row.level, static_cast<int32_t>(&row - rows) + 1);
    EXPECT_STREQ(row.text, EnumerationToString(row.level));
    EXPECT_STREQ(row.singular, GetResourceTypeText(row.level, false, false));
    EXPECT_STREQ(row.plural, GetResourceTypeText(row.level, true, false));
    EXPECT_STREQ(row.capitalSingular, GetResourceTypeText(row.level, false, true));
    EXPECT_STREQ(row.capitalPlural, GetResourceTypeText(row.level, true, true));
  }

  // 0 and 5 lie just outside the valid range of 1 to 4.
  for (int32_t value : NOT_LEVELS)
  {
    const ResourceType level = static_cast<ResourceType>(value);
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([=]() { EnumerationToString(level); })) << value;
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([=]() { GetResourceTypeText(level, true, true); })) << value;
  }
}

TEST(ResourceLevels, Parser)
{
  // Case is ignored, singular and plural are both accepted, and "image" is another word for an
  // instance.
  const struct
  {
    const char* text;
    ResourceType expected;
  } accepted[] = {
    { "PATIENT", ResourceType_Patient },
    { "patients", ResourceType_Patient },
    { "Study", ResourceType_Study },
    { "Studies", ResourceType_Study },
    { "series", ResourceType_Series },
    { "SERIES", ResourceType_Series },
    { "instance", ResourceType_Instance },
    { "Image", ResourceType_Instance },
    { "INSTANCES", ResourceType_Instance },
    { "images", ResourceType_Instance },
  };

  for (const auto& row : accepted)
  {
    EXPECT_EQ(row.expected, StringToResourceType(row.text)) << row.text;
  }

  // The cast gives nullptr the type const char*; without it the list would have no single element
  // type. The texts show that neither a prefix match, nor trimming, nor a plural made by just
  // adding "s" is accepted.
  for (const char* text : { "SERIESS", "patient ", "", "studys", "Resource", static_cast<const char*>(nullptr) })
  {
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([=]() { StringToResourceType(text); }))
      << (text ? text : "null");
  }
}

TEST(ResourceLevels, ParentAndChild)
{
  EXPECT_EQ(ResourceType_Study, GetChildResourceType(ResourceType_Patient));
  EXPECT_EQ(ResourceType_Series, GetChildResourceType(ResourceType_Study));
  EXPECT_EQ(ResourceType_Instance, GetChildResourceType(ResourceType_Series));

  EXPECT_EQ(ResourceType_Series, GetParentResourceType(ResourceType_Instance));
  EXPECT_EQ(ResourceType_Study, GetParentResourceType(ResourceType_Series));
  EXPECT_EQ(ResourceType_Patient, GetParentResourceType(ResourceType_Study));

  // The ends of the chain raise an error instead of returning the level itself: an instance has no
  // child and a patient no parent.
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([]() { GetChildResourceType(ResourceType_Instance); }));
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([]() { GetParentResourceType(ResourceType_Patient); }));

  for (int32_t value : NOT_LEVELS)
  {
    const ResourceType level = static_cast<ResourceType>(value);
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([=]() { GetChildResourceType(level); })) << value;
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([=]() { GetParentResourceType(level); })) << value;
  }
}

// A level counts as above or equal to itself and to the levels below it, so expected[1][0], study
// against patient, is false while expected[0][1] is true.
TEST(ResourceLevels, AboveOrEqual)
{
  // Rows: the first level; columns: the reference, patient to instance.
  const bool expected[4][4] = {
    { true, true, true, true },
    { false, true, true, true },
    { false, false, true, true },
    { false, false, false, true },
  };

  for (size_t i = 0; i < 4; i++)
  {
    for (size_t j = 0; j < 4; j++)
    {
      EXPECT_EQ(expected[i][j], IsResourceLevelAboveOrEqual(LEVELS[i], LEVELS[j])) << i << " " << j;
    }
  }

  for (int32_t value : NOT_LEVELS)
  {
    const ResourceType notLevel = static_cast<ResourceType>(value);
    for (ResourceType level : LEVELS)
    {
      // The two arguments treat a bad level differently: as the first it gives false, as the
      // reference it raises. A bare comparison of numbers would not do, since 0 <= 1 would place
      // the invalid 0 above a patient.
      EXPECT_FALSE(IsResourceLevelAboveOrEqual(notLevel, level)) << value;
      EXPECT_EQ(ErrorCode_ParameterOutOfRange,
                RaisedCode([=]() { IsResourceLevelAboveOrEqual(level, notLevel); })) << value;
    }
  }
}

TEST(ResourceLevels, Modules)
{
  EXPECT_EQ(DicomModule_Patient, GetModule(ResourceType_Patient));
  EXPECT_EQ(DicomModule_Study, GetModule(ResourceType_Study));
  EXPECT_EQ(DicomModule_Series, GetModule(ResourceType_Series));
  // Instance is a valid level but has no single module, so it raises just like the invalid level
  // 0.
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([]() { GetModule(ResourceType_Instance); }));
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([]() { GetModule(static_cast<ResourceType>(0)); }));
}

TEST(Encodings, Table)
{
  // The rows stand in the order of the enumeration's numbers, 0 to 17. Reading accepts more than
  // writing: Chinese is written as "GB18030" but also read from "GBK". Windows1251 has no DICOM
  // term in either direction.
  const struct
  {
    Encoding encoding;
    const char* text;
    const char* written;          // null: raises
    std::vector<const char*> read;
  } rows[] = {
    { Encoding_Ascii, "Ascii", "ISO_IR 6", { "ISO_IR 6", "ISO 2022 IR 6" } },
    { Encoding_Utf8, "Utf8", "ISO_IR 192", { "ISO_IR 192" } },
    { Encoding_Latin1, "Latin1", "ISO_IR 100", { "ISO_IR 100", "ISO 2022 IR 100" } },
    { Encoding_Latin2, "Latin2", "ISO_IR 101", { "ISO_IR 101", "ISO 2022 IR 101" } },
    { Encoding_Latin3, "Latin3", "ISO_IR 109", { "ISO_IR 109", "ISO 2022 IR 109" } },
    { Encoding_Latin4, "Latin4", "ISO_IR 110", { "ISO_IR 110", "ISO 2022 IR 110" } },
    { Encoding_Latin5, "Latin5", "ISO_IR 148", { "ISO_IR 148", "ISO 2022 IR 148" } },
    { Encoding_Cyrillic, "Cyrillic", "ISO_IR 144", { "ISO_IR 144", "ISO 2022 IR 144" } },
    { Encoding_Windows1251, "Windows1251", nullptr, {} },
    { Encoding_Arabic, "Arabic", "ISO_IR 127", { "ISO_IR 127", "ISO 2022 IR 127" } },
    { Encoding_Greek, "Greek", "ISO_IR 126", { "ISO_IR 126", "ISO 2022 IR 126" } },
    { Encoding_Hebrew, "Hebrew", "ISO_IR 138", { "ISO_IR 138", "ISO 2022 IR 138" } },
    { Encoding_Thai, "Thai", "ISO_IR 166", { "ISO_IR 166", "ISO 2022 IR 166" } },
    { Encoding_Japanese, "Japanese", "ISO_IR 13", { "ISO_IR 13", "ISO 2022 IR 13" } },
    { Encoding_Chinese, "Chinese", "GB18030", { "GB18030", "GBK" } },
    { Encoding_JapaneseKanji, "JapaneseKanji", "ISO 2022 IR 87", { "ISO 2022 IR 87" } },
    { Encoding_Korean, "Korean", "ISO 2022 IR 149", { "ISO 2022 IR 149" } },
    { Encoding_SimplifiedChinese, "SimplifiedChinese", "ISO 2022 IR 58", { "ISO 2022 IR 58" } },
  };

  for (const auto& row : rows)
  {
    // The row index must equal the enumeration value, so a row inserted out of place fails here.
    EXPECT_EQ(row.encoding, static_cast<int32_t>(&row - rows));
    EXPECT_STREQ(row.text, EnumerationToString(row.encoding));
    EXPECT_EQ(row.encoding, StringToEncoding(row.text));

    // An upper-case copy, such as "WINDOWS1251", shows that the parser ignores case.
    std::string upper = row.text;
    for (char& c : upper)
    {
      c = static_cast<char>(toupper(c));
    }
    EXPECT_EQ(row.encoding, StringToEncoding(upper.c_str()));

    if (row.written == nullptr)
    {
      EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([&]() { GetDicomSpecificCharacterSet(row.encoding); }));
    }
    else
    {
      EXPECT_STREQ(row.written, GetDicomSpecificCharacterSet(row.encoding));
    }

    for (const char* term : row.read)
    {
      // Starts from an encoding other than the expected one, so a call that returns true without
      // writing its result is caught. Thai serves for each row but its own, which starts from
      // Ascii.
      Encoding found = (row.encoding == Encoding_Thai ? Encoding_Ascii : Encoding_Thai);
      EXPECT_TRUE(GetDicomEncoding(found, term)) << term;
      EXPECT_EQ(row.encoding, found) << term;
    }
  }

  // 18 is the first number past the last encoding, 17.
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([]() { EnumerationToString(static_cast<Encoding>(18)); }));
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([]() { GetDicomSpecificCharacterSet(static_cast<Encoding>(18)); }));
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([]() { GetDicomSpecificCharacterSet(static_cast<Encoding>(-1)); }));
}

// Spaces and tabs around a term and its case are ignored, but the inside must match exactly: two
// spaces in "ISO_IR  100" are refused. A value with several terms joined by a backslash is not
// split, and the enumeration's own name is no term.
TEST(Encodings, ReadingTerms)
{
  const struct
  {
    const char* term;
    bool known;
    Encoding expected;
  } rows[] = {
    { "  iso_ir 100 \t", true, Encoding_Latin1 },
    { "gbk", true, Encoding_Chinese },
    { "ISO 2022 IR 192", false, Encoding_Ascii },
    { "ISO_IR 100\\ISO 2022 IR 87", false, Encoding_Ascii },
    { "ISO_IR  100", false, Encoding_Ascii },
    { "", false, Encoding_Ascii },
    { "Windows1251", false, Encoding_Ascii },
    { nullptr, false, Encoding_Ascii },
  };

  for (const auto& row : rows)
  {
    // Greek is expected by no row, so it reveals whether a refused term has changed the target.
    Encoding target = Encoding_Greek;
    EXPECT_EQ(row.known, GetDicomEncoding(target, row.term)) << (row.term ? row.term : "null");
    EXPECT_EQ(row.known ? row.expected : Encoding_Greek, target);
  }
}

TEST(Encodings, Parser)
{
  EXPECT_EQ(Encoding_Windows1251, StringToEncoding("windows1251"));
  EXPECT_EQ(Encoding_Utf8, StringToEncoding("uTF8"));

  // Unlike GetDicomEncoding, this parser does not trim: " Ascii" is refused. It takes the
  // enumeration's names, not common spellings such as "UTF-8".
  for (const char* text : { "UTF-8", "Latin", " Ascii", "", static_cast<const char*>(nullptr) })
  {
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([=]() { StringToEncoding(text); }))
      << (text ? text : "null");
  }
}

TEST(Encodings, DefaultEncoding)
{
  HostDouble& host = HostDouble::Instance();

  // Latin1 until changed: this is the only test that changes it.
  EXPECT_EQ(Encoding_Latin1, GetDefaultDicomEncoding());

  // Forgets earlier calls, so the log read below holds only the message of this change.
  host.ClearCalls();
  SetDefaultDicomEncoding(Encoding_Utf8);
  EXPECT_EQ(Encoding_Utf8, GetDefaultDicomEncoding());
  EXPECT_EQ(std::vector<std::string>{ "Default encoding for DICOM was changed to: Utf8" },
            host.GetLogTexts(HostService_LogInfo));

  host.ClearCalls();
  // A refused value must leave both the setting and the host untouched: Utf8 stays the default and
  // nothing is logged.
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([]() { SetDefaultDicomEncoding(static_cast<Encoding>(18)); }));
  EXPECT_EQ(Encoding_Utf8, GetDefaultDicomEncoding());
  EXPECT_TRUE(host.GetCalls().empty());

  // Readers and writers of other threads see whole values.
  std::vector<std::thread> threads;
  // Threads 0 and 2 write while 1 and 3 read.
  for (int t = 0; t < 4; t++)
  {
    // The thread number is captured by value, because the loop variable goes on changing while the
    // threads run.
    threads.emplace_back([t]()
    {
      for (int i = 0; i < 200; i++)
      {
        if (t % 2 == 0)
        {
          SetDefaultDicomEncoding(i % 2 ? Encoding_Latin2 : Encoding_Greek);
        }
        else
        {
          const Encoding e = GetDefaultDicomEncoding();
          // Utf8 is still possible here, since a reader may run before the first write.
          EXPECT_TRUE(e == Encoding_Utf8 || e == Encoding_Latin2 || e == Encoding_Greek);
        }
      }
    });
  }

  for (std::thread& thread : threads)
  {
    // Each thread must be joined before the vector goes away, as destroying a joinable std::thread
    // ends the program.
    thread.join();
  }

  // Restores the starting value for other tests. The calls are cleared after it, because this
  // change is logged as well.
  SetDefaultDicomEncoding(Encoding_Latin1);
  host.ClearCalls();
}

TEST(TransferSyntaxes, Table)
{
  const struct
  {
    int32_t value;
    const char* uid;
    bool isRetired;
  } rows[] = {
      {0, "1.2.840.10008.1.2", false},
      {1, "1.2.840.10008.1.2.1", false},
      {2, "1.2.840.10008.1.2.1.99", false},
      {3, "1.2.840.10008.1.2.2", false},
      {4, "1.2.840.10008.1.2.4.50", false},
      {5, "1.2.840.10008.1.2.4.51", false},
      {6, "1.2.840.10008.1.2.4.52", true},
      {7, "1.2.840.10008.1.2.4.53", true},
      {8, "1.2.840.10008.1.2.4.54", true},
      {9, "1.2.840.10008.1.2.4.55", true},
      {10, "1.2.840.10008.1.2.4.56", true},
      {11, "1.2.840.10008.1.2.4.57", false},
      {12, "1.2.840.10008.1.2.4.58", true},
      {13, "1.2.840.10008.1.2.4.59", true},
      {14, "1.2.840.10008.1.2.4.60", true},
      {15, "1.2.840.10008.1.2.4.61", true},
      {16, "1.2.840.10008.1.2.4.62", true},
      {17, "1.2.840.10008.1.2.4.63", true},
      {18, "1.2.840.10008.1.2.4.64", true},
      {19, "1.2.840.10008.1.2.4.65", true},
      {20, "1.2.840.10008.1.2.4.66", true},
      {21, "1.2.840.10008.1.2.4.70", false},
      {22, "1.2.840.10008.1.2.4.80", false},
      {23, "1.2.840.10008.1.2.4.81", false},
      {24, "1.2.840.10008.1.2.4.90", false},
      {25, "1.2.840.10008.1.2.4.91", false},
      {26, "1.2.840.10008.1.2.4.92", false},
      {27, "1.2.840.10008.1.2.4.93", false},
      {28, "1.2.840.10008.1.2.4.94", false},
      {29, "1.2.840.10008.1.2.4.95", false},
      {30, "1.2.840.10008.1.2.4.100", false},
      {31, "1.2.840.10008.1.2.4.101", false},
      {32, "1.2.840.10008.1.2.4.102", false},
      {33, "1.2.840.10008.1.2.4.103", false},
      {34, "1.2.840.10008.1.2.4.104", false},
      {35, "1.2.840.10008.1.2.4.105", false},
      {36, "1.2.840.10008.1.2.4.106", false},
      {37, "1.2.840.10008.1.2.4.107", false},
      {38, "1.2.840.10008.1.2.4.108", false},
      {39, "1.2.840.10008.1.2.5", false},
      {40, "1.2.840.10008.1.2.6.1", true},
      {41, "1.2.840.10008.1.2.6.2", true},
  };

  // Guards the table itself: a lost row would otherwise just mean one check fewer.
  ASSERT_EQ(42u, sizeof(rows) / sizeof(rows[0]));

  std::set<std::string> uids;
  for (const auto& row : rows)
  {
    const DicomTransferSyntax syntax = static_cast<DicomTransferSyntax>(row.value);
    EXPECT_STREQ(row.uid, GetTransferSyntaxUid(syntax));
    EXPECT_EQ(row.isRetired, IsRetiredTransferSyntax(syntax)) << row.uid;

    // Starts from a syntax other than the expected one: 0, or 1 for the row whose value is 0. A
    // lookup that reports success without writing its result therefore fails below.
    DicomTransferSyntax found = static_cast<DicomTransferSyntax>(row.value == 0 ? 1 : 0);
    EXPECT_TRUE(LookupTransferSyntax(found, row.uid));
    EXPECT_EQ(syntax, found);

    uids.insert(row.uid);
  }

  // The set drops duplicates, so 42 entries prove that no two syntaxes share a UID.
  EXPECT_EQ(42u, uids.size());

  // -1 and 42 are the direct neighbours of the valid range 0 to 41.
  for (int32_t value : { -1, 42, 1000 })
  {
    const DicomTransferSyntax syntax = static_cast<DicomTransferSyntax>(value);
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([=]() { GetTransferSyntaxUid(syntax); })) << value;
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([=]() { IsRetiredTransferSyntax(syntax); })) << value;
  }
}

// Each UID must be strictly greater than the one numbered just before it.
TEST(TransferSyntaxes, NumberedInTheOrderOfTheirUids)
{
  // Compares UIDs component by component, as numbers.
  const auto components = [](const std::string& uid)
  {
    std::vector<int> result;
    size_t start = 0;
    // After the last component, start is one past the size, which ends the loop. With "1.2", start
    // goes 0, 2, 4 and the result is 1 and 2.
    while (start <= uid.size())
    {
      const size_t dot = uid.find('.', start);
      const size_t end = (dot == std::string::npos ? uid.size() : dot);
      result.push_back(std::stoi(uid.substr(start, end - start)));
      start = end + 1;
    }
    return result;
  };

  for (int32_t value = 1; value < 42; value++)
  {
    // Vectors compare element by element, and a prefix comes first. As numbers, the component 95
    // of value 29 comes before the 100 of value 30; as text, "100" would sort before "95" and the
    // check would fail.
    EXPECT_LT(components(GetTransferSyntaxUid(static_cast<DicomTransferSyntax>(value - 1))),
              components(GetTransferSyntaxUid(static_cast<DicomTransferSyntax>(value)))) << value;
  }
}

TEST(TransferSyntaxes, LookupIsExact)
{
  // Spaces at either end, a shortened UID and a component with a leading zero, "070", must all
  // miss, so the text is neither trimmed nor read as numbers.
  for (const char* uid : { "1.2.840.10008.1.2.4.70 ", " 1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4",
                           "1.2.840.10008.1.2.4.7", "", "1.2.840.10008.1.2.4.070" })
  {
    DicomTransferSyntax untouched = DicomTransferSyntax_XML;
    EXPECT_FALSE(LookupTransferSyntax(untouched, uid)) << uid;
    EXPECT_EQ(DicomTransferSyntax_XML, untouched);
  }

  DicomTransferSyntax found = DicomTransferSyntax_XML;
  // The UID has 22 characters, so the length of 23 includes the zero byte. The lookup must compare
  // the full length; a comparison as C strings would stop at the zero and find a match.
  EXPECT_FALSE(LookupTransferSyntax(found, std::string("1.2.840.10008.1.2.4.70\0", 23)));
  EXPECT_TRUE(LookupTransferSyntax(found, "1.2.840.10008.1.2.4.70"));
  EXPECT_EQ(21, found);
}

TEST(TransferSyntaxes, All)
{
  // 100 is no transfer syntax; it is there to show that the call replaces the content of the set
  // instead of adding to it.
  std::set<DicomTransferSyntax> all = { static_cast<DicomTransferSyntax>(100) };
  GetAllDicomTransferSyntaxes(all);

  ASSERT_EQ(42u, all.size());
  // A std::set is sorted and free of duplicates, so 42 entries with 0 as the smallest and 41 as
  // the largest mean that each number in between is present.
  EXPECT_EQ(0, *all.begin());
  EXPECT_EQ(41, *all.rbegin());
}
