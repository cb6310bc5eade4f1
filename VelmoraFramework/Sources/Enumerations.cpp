/*
 * Converts the framework's enumerations to and from text, and answers questions about them, such
 * as the HTTP status of an error, the parent of a resource level or the size of a pixel. The
 * EnumerationToString overloads hold most of the texts; many of the parsers compare their input
 * with those same texts, so changing a text also changes what is accepted. Transfer syntaxes and
 * DICOM character sets come from two constant tables instead, which serve the lookups in both
 * directions. An unknown value or text mostly raises ErrorCode_ParameterOutOfRange, while the
 * Lookup functions and GetDicomEncoding return false. The one piece of changeable state is the
 * default encoding, which is guarded by a mutex.
 */
#include "VelmoraFramework/Sources/Enumerations.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/Toolbox.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>
#include <initializer_list>
#include <mutex>

namespace Velmora
{
  namespace
  {
    // Codes from this value upward belong to plug-ins.
    const int32_t FIRST_PLUGIN_ERROR_CODE = 1000000;

    // Both the size of the table and the bound of each loop and check on it. If it were larger
    // than the number of rows, the remaining rows would have a null uid, which
    // LookupTransferSyntax must not compare with a string.
    const unsigned int TRANSFER_SYNTAXES_COUNT = 42;

    // One row of the table of transfer syntaxes. The enumeration value is not stored, since the
    // position of the row stands for it.
    struct TransferSyntaxEntry
    {
      // Compared character by character, so it carries no trailing padding.
      const char* uid;
      // Informative only: retired syntaxes are found by LookupTransferSyntax and listed by
      // GetAllDicomTransferSyntaxes like the others.
      bool isRetired;
    };

    // Indexed by DicomTransferSyntax.
    const TransferSyntaxEntry TRANSFER_SYNTAXES[TRANSFER_SYNTAXES_COUNT] = {
      { "1.2.840.10008.1.2", false },  // DicomTransferSyntax_LittleEndianImplicit
      { "1.2.840.10008.1.2.1", false },  // DicomTransferSyntax_LittleEndianExplicit
      { "1.2.840.10008.1.2.1.99", false },  // DicomTransferSyntax_DeflatedLittleEndianExplicit
      { "1.2.840.10008.1.2.2", false },  // DicomTransferSyntax_BigEndianExplicit
      { "1.2.840.10008.1.2.4.50", false },  // DicomTransferSyntax_JPEGProcess1
      { "1.2.840.10008.1.2.4.51", false },  // DicomTransferSyntax_JPEGProcess2_4
      { "1.2.840.10008.1.2.4.52", true },  // DicomTransferSyntax_JPEGProcess3_5
      { "1.2.840.10008.1.2.4.53", true },  // DicomTransferSyntax_JPEGProcess6_8
      { "1.2.840.10008.1.2.4.54", true },  // DicomTransferSyntax_JPEGProcess7_9
      { "1.2.840.10008.1.2.4.55", true },  // DicomTransferSyntax_JPEGProcess10_12
      { "1.2.840.10008.1.2.4.56", true },  // DicomTransferSyntax_JPEGProcess11_13
      { "1.2.840.10008.1.2.4.57", false },  // DicomTransferSyntax_JPEGProcess14
      { "1.2.840.10008.1.2.4.58", true },  // DicomTransferSyntax_JPEGProcess15
      { "1.2.840.10008.1.2.4.59", true },  // DicomTransferSyntax_JPEGProcess16_18
      { "1.2.840.10008.1.2.4.60", true },  // DicomTransferSyntax_JPEGProcess17_19
      { "1.2.840.10008.1.2.4.61", true },  // DicomTransferSyntax_JPEGProcess20_22
      { "1.2.840.10008.1.2.4.62", true },  // DicomTransferSyntax_JPEGProcess21_23
      { "1.2.840.10008.1.2.4.63", true },  // DicomTransferSyntax_JPEGProcess24_26
      { "1.2.840.10008.1.2.4.64", true },  // DicomTransferSyntax_JPEGProcess25_27
      { "1.2.840.10008.1.2.4.65", true },  // DicomTransferSyntax_JPEGProcess28
      { "1.2.840.10008.1.2.4.66", true },  // DicomTransferSyntax_JPEGProcess29
      { "1.2.840.10008.1.2.4.70", false },  // DicomTransferSyntax_JPEGProcess14SV1
      { "1.2.840.10008.1.2.4.80", false },  // DicomTransferSyntax_JPEGLSLossless
      { "1.2.840.10008.1.2.4.81", false },  // DicomTransferSyntax_JPEGLSLossy
      { "1.2.840.10008.1.2.4.90", false },  // DicomTransferSyntax_JPEG2000LosslessOnly
      { "1.2.840.10008.1.2.4.91", false },  // DicomTransferSyntax_JPEG2000
      { "1.2.840.10008.1.2.4.92", false },  // DicomTransferSyntax_JPEG2000MulticomponentLosslessOnly
      { "1.2.840.10008.1.2.4.93", false },  // DicomTransferSyntax_JPEG2000Multicomponent
      { "1.2.840.10008.1.2.4.94", false },  // DicomTransferSyntax_JPIPReferenced
      { "1.2.840.10008.1.2.4.95", false },  // DicomTransferSyntax_JPIPReferencedDeflate
      { "1.2.840.10008.1.2.4.100", false },  // DicomTransferSyntax_MPEG2MainProfileAtMainLevel
      { "1.2.840.10008.1.2.4.101", false },  // DicomTransferSyntax_MPEG2MainProfileAtHighLevel
      { "1.2.840.10008.1.2.4.102", false },  // DicomTransferSyntax_MPEG4HighProfileLevel4_1
      { "1.2.840.10008.1.2.4.103", false },  // DicomTransferSyntax_MPEG4BDcompatibleHighProfileLevel4_1
      { "1.2.840.10008.1.2.4.104", false },  // DicomTransferSyntax_MPEG4HighProfileLevel4_2_For2DVideo
      { "1.2.840.10008.1.2.4.105", false },  // DicomTransferSyntax_MPEG4HighProfileLevel4_2_For3DVideo
      { "1.2.840.10008.1.2.4.106", false },  // DicomTransferSyntax_MPEG4StereoHighProfileLevel4_2
      { "1.2.840.10008.1.2.4.107", false },  // DicomTransferSyntax_HEVCMainProfileLevel5_1
      { "1.2.840.10008.1.2.4.108", false },  // DicomTransferSyntax_HEVCMain10ProfileLevel5_1
      { "1.2.840.10008.1.2.5", false },  // DicomTransferSyntax_RLELossless
      { "1.2.840.10008.1.2.6.1", true },  // DicomTransferSyntax_RFC2557MimeEncapsulation
      { "1.2.840.10008.1.2.6.2", true },  // DicomTransferSyntax_XML
    };

    // Ties an encoding to the terms that name it in the Specific Character Set attribute. Reading
    // accepts both terms, while writing produces the first one.
    struct EncodingTerms
    {
      // Stored explicitly, so the rows are searched by value and their order need not follow the
      // enumeration.
      Encoding encoding;
      const char* written;     // null when DICOM has no term for it
      const char* otherRead;   // a second term that also declares it, or null
    };

    // Every encoding needs a row, even without a DICOM term: StringToEncoding walks this table
    // too, so Windows1251 can be chosen by name only because it is listed. The terms must be in
    // upper case, because GetDicomEncoding raises its input to upper case before comparing. No
    // term occurs twice, so the order of the rows does not affect which one is found.
    const EncodingTerms ENCODING_TERMS[] = {
      { Encoding_Ascii, "ISO_IR 6", "ISO 2022 IR 6" },
      { Encoding_Utf8, "ISO_IR 192", nullptr },
      { Encoding_Latin1, "ISO_IR 100", "ISO 2022 IR 100" },
      { Encoding_Latin2, "ISO_IR 101", "ISO 2022 IR 101" },
      { Encoding_Latin3, "ISO_IR 109", "ISO 2022 IR 109" },
      { Encoding_Latin4, "ISO_IR 110", "ISO 2022 IR 110" },
      { Encoding_Latin5, "ISO_IR 148", "ISO 2022 IR 148" },
      { Encoding_Cyrillic, "ISO_IR 144", "ISO 2022 IR 144" },
      { Encoding_Windows1251, nullptr, nullptr },
      { Encoding_Arabic, "ISO_IR 127", "ISO 2022 IR 127" },
      { Encoding_Greek, "ISO_IR 126", "ISO 2022 IR 126" },
      { Encoding_Hebrew, "ISO_IR 138", "ISO 2022 IR 138" },
      { Encoding_Thai, "ISO_IR 166", "ISO 2022 IR 166" },
      { Encoding_Japanese, "ISO_IR 13", "ISO 2022 IR 13" },
      { Encoding_Chinese, "GB18030", "GBK" },
      { Encoding_JapaneseKanji, "ISO 2022 IR 87", nullptr },
      { Encoding_Korean, "ISO 2022 IR 149", nullptr },
      { Encoding_SimplifiedChinese, "ISO 2022 IR 58", nullptr }
    };

    // Guards defaultEncoding_, which SetDefaultDicomEncoding and GetDefaultDicomEncoding may touch
    // from different threads.
    std::mutex defaultEncodingMutex_;
    // The value in force until SetDefaultDicomEncoding is first called.
    Encoding defaultEncoding_ = Encoding_Latin1;

    // Exact match of "text" against the texts of "values".
    template <typename Enumeration>
    bool LookupByText(Enumeration& target, const std::string& text, std::initializer_list<Enumeration> values)
    {
      // The caller's list limits what can be read: a value left out of it is not recognised even
      // though it has a text.
      for (Enumeration value : values)
      {
        // The type of "value" selects the overload. Most overloads raise an exception for a value
        // without a case, so the lists should name only values that have a text. The comparison
        // respects case: "pending" does not match "Pending".
        if (text == EnumerationToString(value))
        {
          target = value;
          return true;
        }
      }

      return false;
    }

    // The raising form of LookupByText, for callers to whom an unknown text is an error. It adds
    // no detail on the text that was refused; parsers that want a message call LookupByText
    // themselves.
    template <typename Enumeration>
    Enumeration ParseByText(const std::string& text, std::initializer_list<Enumeration> values)
    {
      // Left without a value on purpose: it is read only after LookupByText has returned true and
      // so has set it.
      Enumeration result;
      if (LookupByText(result, text, values))
      {
        return result;
      }
      else
      {
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
      }
    }

    // Parsers of C texts refuse a null text like any other unknown text.
    std::string UpperCaseCopy(const char* text)
    {
      // Must come before the conversion, which needs a real text. The callers can then use the
      // result without a null test of their own.
      if (text == nullptr)
      {
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
      }

      std::string result;
      Toolbox::ToUpperCase(result, text);
      return result;
    }

    // Checked access to the table, shared by the functions that take a syntax. The reference stays
    // valid for the whole run, since the table is a constant with static storage.
    const TransferSyntaxEntry& GetTransferSyntaxEntry(DicomTransferSyntax syntax)
    {
      // Refuses a number cast to the enumeration that has no row: with 42 rows, 41 is the last one
      // accepted. The negative test comes first, so the cast to unsigned is applied to values from
      // 0 upward.
      if (syntax < 0 || static_cast<unsigned int>(syntax) >= TRANSFER_SYNTAXES_COUNT)
      {
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
      }

      return TRANSFER_SYNTAXES[syntax];
    }
  }

  // Raises no exception, whatever the code, so it can describe an error while that error is being
  // handled. The result is a literal with static storage: the caller neither frees it nor has to
  // copy it.
  const char* EnumerationToString(ErrorCode code)
  {
    switch (code)
    {
      case ErrorCode_InternalError:
        return "Internal error";

      case ErrorCode_Success:
        return "Success";

      case ErrorCode_PluginEngine:
        return "Error encountered within the plugin engine";

      case ErrorCode_NotImplemented:
        return "Not implemented yet";

      case ErrorCode_ParameterOutOfRange:
        return "Parameter out of range";

      case ErrorCode_OutOfMemory:
        return "The server hosting Velmora is running out of memory";

      case ErrorCode_BadParameterType:
        return "Bad type for a parameter";

      case ErrorCode_BadSequenceOfCalls:
        return "Bad sequence of calls";

      case ErrorCode_InexistentItem:
        return "Accessing an inexistent item";

      case ErrorCode_BadRequest:
        return "Bad request";

      case ErrorCode_NetworkProtocol:
        return "Error in the network protocol";

      case ErrorCode_SystemCommand:
        return "Error while calling a system command";

      case ErrorCode_DatabaseEngine:
        return "Error with the database engine";

      case ErrorCode_BadlyFormattedUri:
        return "Badly formatted URI";

      case ErrorCode_InexistentFile:
        return "Inexistent file";

      case ErrorCode_CannotWriteFile:
        return "Cannot write to file";

      case ErrorCode_BadFileFormat:
        return "Bad file format";

      case ErrorCode_Timeout:
        return "Timeout";

      case ErrorCode_UnknownResource:
        return "Unknown resource";

      case ErrorCode_IncompatibleDatabaseVersion:
        return "Incompatible version of the database";

      case ErrorCode_FullStorage:
        return "The file storage is full";

      case ErrorCode_CorruptedFile:
        return "Corrupted file (e.g. inconsistent MD5 hash)";

      case ErrorCode_InexistentTag:
        return "Inexistent tag";

      case ErrorCode_ReadOnly:
        return "Cannot modify a read-only data structure";

      case ErrorCode_IncompatibleImageFormat:
        return "Incompatible format of the images";

      case ErrorCode_IncompatibleImageSize:
        return "Incompatible size of the images";

      case ErrorCode_SharedLibrary:
        return "Error while using a shared library (plugin)";

      case ErrorCode_UnknownPluginService:
        return "Plugin invoking an unknown service";

      case ErrorCode_UnknownDicomTag:
        return "Unknown DICOM tag";

      case ErrorCode_CannotParseJson:
        return "Cannot parse a JSON document";

      case ErrorCode_BadCredentials:
        return "Bad credentials were provided to an HTTP request";

      case ErrorCode_BadFont:
        return "Badly formatted font file";

      case ErrorCode_DatabasePluginInterface:
        return "The plugin implementing a custom database back-end does not fulfill the proper interface";

      case ErrorCode_StorageAreaPlugin:
        return "Error in the plugin implementing a custom storage area";

      case ErrorCode_EmptyRequest:
        return "The request is empty";

      case ErrorCode_NotAcceptable:
        return "Cannot send a response which is acceptable according to the Accept HTTP header";

      case ErrorCode_NullPointer:
        return "Cannot handle a NULL pointer";

      case ErrorCode_DatabaseUnavailable:
        return "The database is currently not available (probably a transient situation)";

      case ErrorCode_CanceledJob:
        return "This job was canceled";

      case ErrorCode_BadGeometry:
        return "Geometry error encountered in Brivo";

      case ErrorCode_SslInitialization:
        return "Cannot initialize SSL encryption, check out your certificates";

      case ErrorCode_DiscontinuedAbi:
        return "Calling a function that has been removed from the Velmora Framework";

      case ErrorCode_IncorrectRange:
        return "Incorrect range request";

      case ErrorCode_DatabaseCannotSerialize:
        return "Database could not serialize access due to concurrent update, the transaction should be retried";

      case ErrorCode_BadRevision:
        return "A bad revision number was provided, which might indicate conflict between multiple writers";

      // The messages for database access through SQLite carry a prefix, which tells them apart
      // from the general database errors above.
      case ErrorCode_SQLiteNotOpened:
        return "SQLite: The database is not opened";

      case ErrorCode_SQLiteAlreadyOpened:
        return "SQLite: Connection is already open";

      case ErrorCode_SQLiteCannotOpen:
        return "SQLite: Unable to open the database";

      case ErrorCode_SQLiteStatementAlreadyUsed:
        return "SQLite: This cached statement is already being referred to";

      case ErrorCode_SQLiteExecute:
        return "SQLite: Cannot execute a command";

      case ErrorCode_SQLiteRollbackWithoutTransaction:
        return "SQLite: Rolling back a nonexistent transaction (have you called Begin()?)";

      case ErrorCode_SQLiteCommitWithoutTransaction:
        return "SQLite: Committing a nonexistent transaction";

      case ErrorCode_SQLiteRegisterFunction:
        return "SQLite: Unable to register a function";

      case ErrorCode_SQLiteFlush:
        return "SQLite: Unable to flush the database";

      case ErrorCode_SQLiteCannotRun:
        return "SQLite: Cannot run a cached statement";

      case ErrorCode_SQLiteCannotStep:
        return "SQLite: Cannot step over a cached statement";

      case ErrorCode_SQLiteBindOutOfRange:
        return "SQLite: Bing a value while out of range (serious error)";

      case ErrorCode_SQLitePrepareStatement:
        return "SQLite: Cannot prepare a cached statement";

      case ErrorCode_SQLiteTransactionAlreadyStarted:
        return "SQLite: Beginning the same transaction twice";

      case ErrorCode_SQLiteTransactionCommit:
        return "SQLite: Failure when committing the transaction";

      case ErrorCode_SQLiteTransactionBegin:
        return "SQLite: Cannot start a transaction";

      case ErrorCode_DirectoryOccupiedByFile:
        return "The directory to be created is already occupied by a regular file";

      case ErrorCode_FileStorageCannotWrite:
        return "Unable to create a subdirectory or a file in the file storage";

      case ErrorCode_DirectoryExpected:
        return "The specified path does not point to a directory";

      case ErrorCode_HttpPortInUse:
        return "The TCP port of the HTTP server is privileged or already in use";

      case ErrorCode_DicomPortInUse:
        return "The TCP port of the DICOM server is privileged or already in use";

      case ErrorCode_BadHttpStatusInRest:
        return "This HTTP status is not allowed in a REST API";

      case ErrorCode_NotRegularFile:
        return "The specified path does not point to a regular file";

      case ErrorCode_CannotGetExecutablePath:
        return "Unable to get the path to the executable";

      case ErrorCode_CannotCreateDirectory:
        return "Cannot create a directory";

      case ErrorCode_BadApplicationEntityTitle:
        return "An application entity title (AET) cannot be empty or be longer than 16 characters";

      case ErrorCode_NoCFindHandler:
        return "No request handler factory for DICOM C-FIND SCP";

      case ErrorCode_NoCMoveHandler:
        return "No request handler factory for DICOM C-MOVE SCP";

      case ErrorCode_NoCStoreHandler:
        return "No request handler factory for DICOM C-STORE SCP";

      case ErrorCode_NoApplicationEntityFilter:
        return "No application entity filter";

      // As with the SQLite messages, the prefix tells where the error arises, here on the client
      // side of a DICOM connection.
      case ErrorCode_NoSopClassOrInstance:
        return "DicomUserConnection: Unable to find the SOP class and instance";

      case ErrorCode_NoPresentationContext:
        return "DicomUserConnection: No acceptable presentation context for modality";

      case ErrorCode_DicomFindUnavailable:
        return "DicomUserConnection: The C-FIND command is not supported by the remote SCP";

      case ErrorCode_DicomMoveUnavailable:
        return "DicomUserConnection: The C-MOVE command is not supported by the remote SCP";

      case ErrorCode_CannotStoreInstance:
        return "Cannot store an instance";

      case ErrorCode_OnlyStringValues:
        return "Only string values are supported when creating DICOM instances";

      case ErrorCode_InheritedValueOverride:
        return "Trying to override a value inherited from a parent module";

      case ErrorCode_UseContentForImage:
        return "Use \"Content\" to inject an image into a new DICOM instance";

      case ErrorCode_MissingPayload:
        return "No payload is present for one instance in the series";

      case ErrorCode_PayloadNotDataUri:
        return "The payload of the DICOM instance must be specified according to Data URI scheme";

      case ErrorCode_InexistentParent:
        return "Trying to attach a new DICOM instance to an inexistent resource";

      case ErrorCode_ParentIsInstance:
        return "Trying to attach a new DICOM instance to an instance (must be a series, study or patient)";

      case ErrorCode_NoParentEncoding:
        return "Unable to get the encoding of the parent resource";

      case ErrorCode_UnknownModality:
        return "Unknown modality";

      case ErrorCode_BadJobOrdering:
        return "Bad ordering of filters in a job";

      case ErrorCode_JsonToLuaTable:
        return "Cannot convert the given JSON object to a Lua table";

      case ErrorCode_CannotCreateLua:
        return "Cannot create the Lua context";

      case ErrorCode_CannotExecuteLua:
        return "Cannot execute a Lua command";

      case ErrorCode_LuaAlreadyExecuted:
        return "Arguments cannot be pushed after the Lua function is executed";

      case ErrorCode_LuaBadOutput:
        return "The Lua function does not give the expected number of outputs";

      case ErrorCode_NotLuaPredicate:
        return "The Lua function is not a predicate (only true/false outputs allowed)";

      case ErrorCode_LuaReturnsNoString:
        return "The Lua function does not return a string";

      case ErrorCode_StorageAreaAlreadyRegistered:
        return "Another plugin has already registered a custom storage area";

      case ErrorCode_DatabaseBackendAlreadyRegistered:
        return "Another plugin has already registered a custom database back-end";

      case ErrorCode_DatabaseNotInitialized:
        return "Plugin trying to call the database during its initialization";

      case ErrorCode_SslDisabled:
        return "Velmora has been built without SSL support";

      case ErrorCode_CannotOrderSlices:
        return "Unable to order the slices of the series";

      case ErrorCode_NoWorklistHandler:
        return "No request handler factory for DICOM C-Find Modality SCP";

      case ErrorCode_AlreadyExistingTag:
        return "Cannot override the value of a tag that already exists";

      case ErrorCode_NoStorageCommitmentHandler:
        return "No request handler factory for DICOM N-ACTION SCP (storage commitment)";

      case ErrorCode_NoCGetHandler:
        return "No request handler factory for DICOM C-GET SCP";

      case ErrorCode_UnsupportedMediaType:
        return "Unsupported media type";
      default:
        // Reached only by codes without a case. Plug-ins number their own errors, so those cannot
        // be listed here: 1000000 and above give the plug-in text, and any other unlisted number,
        // such as 999999, gives the unknown one.
        if (code >= FIRST_PLUGIN_ERROR_CODE)
        {
          return "Error encountered within some plugin";
        }
        else
        {
          return "Unknown error code";
        }
    }
  }

  // Chooses the HTTP answer for a failed request. The listed codes are those for which the client
  // can be told something more precise than a general server failure; the rest share the default.
  HttpStatus ConvertErrorCodeToHttpStatus(ErrorCode code)
  {
    switch (code)
    {
      case ErrorCode_Success:
        return HttpStatus_200_Ok;

      // These codes all blame what the client sent: its parameters, its body or the resource it
      // wants to attach an instance to. Repeating the same request would fail again, hence a
      // status in the 400 range.
      case ErrorCode_ParameterOutOfRange:
      case ErrorCode_BadParameterType:
      case ErrorCode_BadRequest:
      case ErrorCode_BadlyFormattedUri:
      case ErrorCode_BadFileFormat:
      case ErrorCode_CannotParseJson:
      case ErrorCode_OnlyStringValues:
      case ErrorCode_InheritedValueOverride:
      case ErrorCode_UseContentForImage:
      case ErrorCode_MissingPayload:
      case ErrorCode_PayloadNotDataUri:
      case ErrorCode_InexistentParent:
      case ErrorCode_ParentIsInstance:
        return HttpStatus_400_BadRequest;

      case ErrorCode_BadCredentials:
        return HttpStatus_401_Unauthorized;

      // Different kinds of missing things share one status, so a client cannot tell from the
      // number alone whether the resource, the file or the tag was absent.
      case ErrorCode_InexistentItem:
      case ErrorCode_InexistentFile:
      case ErrorCode_UnknownResource:
      case ErrorCode_InexistentTag:
        return HttpStatus_404_NotFound;

      case ErrorCode_NotAcceptable:
        return HttpStatus_406_NotAcceptable;

      // The revision given does not agree with the stored one, which can mean that another writer
      // came first. A conflict tells the client to read the current state again before it retries.
      case ErrorCode_BadRevision:
        return HttpStatus_409_Conflict;

      case ErrorCode_UnsupportedMediaType:
        return HttpStatus_415_UnsupportedMediaType;

      case ErrorCode_IncorrectRange:
        return HttpStatus_416_RequestedRangeNotSatisfiable;

      // Both are passing conditions, as their messages say, so the status invites a later retry,
      // unlike the 500 of the default.
      case ErrorCode_DatabaseUnavailable:
      case ErrorCode_DatabaseCannotSerialize:
        return HttpStatus_503_ServiceUnavailable;

      // Takes the codes not listed above, those of plug-ins included: ErrorCode_Timeout, for
      // instance, gives 500. A new error code that is the client's fault needs a case above, or it
      // is reported as a failure of the server.
      default:
        return HttpStatus_500_InternalServerError;
    }
  }

  // The names are the method tokens of HTTP, which are case-sensitive and therefore in capitals.
  const char* EnumerationToString(HttpMethod method)
  {
    switch (method)
    {
      case HttpMethod_Get:
        return "GET";

      case HttpMethod_Post:
        return "POST";

      case HttpMethod_Delete:
        return "DELETE";

      case HttpMethod_Put:
        return "PUT";
      // An unknown method gives a placeholder instead of an exception, unlike most of the
      // overloads below.
      default:
        return "?";
    }
  }

  // Gives the reason phrase that accompanies the number in an HTTP status line, without the number
  // itself.
  const char* EnumerationToString(HttpStatus status)
  {
    switch (status)
    {
      case HttpStatus_100_Continue:
        return "Continue";

      case HttpStatus_101_SwitchingProtocols:
        return "Switching Protocols";

      case HttpStatus_102_Processing:
        return "Processing";

      case HttpStatus_200_Ok:
        return "OK";

      case HttpStatus_201_Created:
        return "Created";

      case HttpStatus_202_Accepted:
        return "Accepted";

      case HttpStatus_203_NonAuthoritativeInformation:
        return "Non-Authoritative Information";

      case HttpStatus_204_NoContent:
        return "No Content";

      case HttpStatus_205_ResetContent:
        return "Reset Content";

      case HttpStatus_206_PartialContent:
        return "Partial Content";

      case HttpStatus_207_MultiStatus:
        return "Multi-Status";

      case HttpStatus_208_AlreadyReported:
        return "Already Reported";

      case HttpStatus_226_IMUsed:
        return "IM Used";

      case HttpStatus_300_MultipleChoices:
        return "Multiple Choices";

      case HttpStatus_301_MovedPermanently:
        return "Moved Permanently";

      case HttpStatus_302_Found:
        return "Found";

      case HttpStatus_303_SeeOther:
        return "See Other";

      case HttpStatus_304_NotModified:
        return "Not Modified";

      case HttpStatus_305_UseProxy:
        return "Use Proxy";

      case HttpStatus_307_TemporaryRedirect:
        return "Temporary Redirect";

      case HttpStatus_400_BadRequest:
        return "Bad Request";

      case HttpStatus_401_Unauthorized:
        return "Unauthorized";

      case HttpStatus_402_PaymentRequired:
        return "Payment Required";

      case HttpStatus_403_Forbidden:
        return "Forbidden";

      case HttpStatus_404_NotFound:
        return "Not Found";

      case HttpStatus_405_MethodNotAllowed:
        return "Method Not Allowed";

      case HttpStatus_406_NotAcceptable:
        return "Not Acceptable";

      case HttpStatus_407_ProxyAuthenticationRequired:
        return "Proxy Authentication Required";

      case HttpStatus_408_RequestTimeout:
        return "Request Timeout";

      case HttpStatus_409_Conflict:
        return "Conflict";

      case HttpStatus_410_Gone:
        return "Gone";

      case HttpStatus_411_LengthRequired:
        return "Length Required";

      case HttpStatus_412_PreconditionFailed:
        return "Precondition Failed";

      case HttpStatus_413_RequestEntityTooLarge:
        return "Request Entity Too Large";

      case HttpStatus_414_RequestUriTooLong:
        return "Request-URI Too Long";

      case HttpStatus_415_UnsupportedMediaType:
        return "Unsupported Media Type";

      case HttpStatus_416_RequestedRangeNotSatisfiable:
        return "Requested Range Not Satisfiable";

      case HttpStatus_417_ExpectationFailed:
        return "Expectation Failed";

      case HttpStatus_422_UnprocessableEntity:
        return "Unprocessable Entity";

      case HttpStatus_423_Locked:
        return "Locked";

      case HttpStatus_424_FailedDependency:
        return "Failed Dependency";

      case HttpStatus_426_UpgradeRequired:
        return "Upgrade Required";

      case HttpStatus_500_InternalServerError:
        return "Internal Server Error";

      case HttpStatus_501_NotImplemented:
        return "Not Implemented";

      case HttpStatus_502_BadGateway:
        return "Bad Gateway";

      case HttpStatus_503_ServiceUnavailable:
        return "Service Unavailable";

      case HttpStatus_504_GatewayTimeout:
        return "Gateway Timeout";

      case HttpStatus_505_HttpVersionNotSupported:
        return "HTTP Version Not Supported";

      case HttpStatus_506_VariantAlsoNegotiates:
        return "Variant Also Negotiates";

      case HttpStatus_507_InsufficientStorage:
        return "Insufficient Storage";

      case HttpStatus_509_BandwidthLimitExceeded:
        return "Bandwidth Limit Exceeded";

      case HttpStatus_510_NotExtended:
        return "Not Extended";
      // A number without a case, such as 299, raises an exception instead of getting a made-up
      // phrase. Code that passes on a status received from elsewhere has to expect this.
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // StringToImageFormat does not compare with this text but with its own upper-case one, so a new
  // format has to be added in both places.
  const char* EnumerationToString(ImageFormat format)
  {
    switch (format)
    {
      case ImageFormat_Png:
        return "Png";
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // Except for "Unknown", these are the terms DICOM itself uses, with its capitals, underscores
  // and the space in "PALETTE COLOR". StringToPhotometricInterpretation compares with them
  // exactly, so they cannot be reworded for display.
  const char* EnumerationToString(PhotometricInterpretation photometric)
  {
    switch (photometric)
    {
      case PhotometricInterpretation_ARGB:
        return "ARGB";

      case PhotometricInterpretation_CMYK:
        return "CMYK";

      case PhotometricInterpretation_HSV:
        return "HSV";

      case PhotometricInterpretation_Monochrome1:
        return "MONOCHROME1";

      case PhotometricInterpretation_Monochrome2:
        return "MONOCHROME2";

      case PhotometricInterpretation_Palette:
        return "PALETTE COLOR";

      case PhotometricInterpretation_RGB:
        return "RGB";

      case PhotometricInterpretation_YBRFull:
        return "YBR_FULL";

      case PhotometricInterpretation_YBRFull422:
        return "YBR_FULL_422";

      case PhotometricInterpretation_YBRPartial420:
        return "YBR_PARTIAL_420";

      case PhotometricInterpretation_YBRPartial422:
        return "YBR_PARTIAL_422";

      case PhotometricInterpretation_YBR_ICT:
        return "YBR_ICT";

      case PhotometricInterpretation_YBR_RCT:
        return "YBR_RCT";

      // Can be written but not read back: StringToPhotometricInterpretation leaves this value out
      // of its list.
      case PhotometricInterpretation_Unknown:
        return "Unknown";
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // StringToRequestOrigin reads each of these texts back, "Unknown" included, so a written origin
  // survives a round trip.
  const char* EnumerationToString(RequestOrigin origin)
  {
    switch (origin)
    {
      case RequestOrigin_Unknown:
        return "Unknown";

      case RequestOrigin_DicomProtocol:
        return "DicomProtocol";

      case RequestOrigin_RestApi:
        return "RestApi";

      case RequestOrigin_Plugins:
        return "Plugins";

      case RequestOrigin_Lua:
        return "Lua";

      case RequestOrigin_WebDav:
        return "WebDav";
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // Descriptions for people, giving the signedness and the bits per pixel of the grayscale
  // formats. No function here parses them.
  const char* EnumerationToString(PixelFormat format)
  {
    switch (format)
    {
      case PixelFormat_RGB24:
        return "RGB24";

      case PixelFormat_RGBA32:
        return "RGBA32";

      case PixelFormat_Grayscale8:
        return "Grayscale (unsigned 8bpp)";

      case PixelFormat_Grayscale16:
        return "Grayscale (unsigned 16bpp)";

      case PixelFormat_SignedGrayscale16:
        return "Grayscale (signed 16bpp)";

      case PixelFormat_Float32:
        return "Grayscale (float 32bpp)";

      case PixelFormat_BGRA32:
        return "BGRA32";

      case PixelFormat_Grayscale32:
        return "Grayscale (unsigned 32bpp)";

      case PixelFormat_RGB48:
        return "RGB48";

      case PixelFormat_Grayscale64:
        return "Grayscale (unsigned 64bpp)";
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // The names in current use, which StringToModalityManufacturer reads back. That parser also
  // accepts some older names, but these are not written any more, since they map to one of the
  // values here.
  const char* EnumerationToString(ModalityManufacturer manufacturer)
  {
    switch (manufacturer)
    {
      case ModalityManufacturer_Generic:
        return "Generic";

      case ModalityManufacturer_GenericNoWildcardInDates:
        return "GenericNoWildcardInDates";

      case ModalityManufacturer_GenericNoUniversalWildcard:
        return "GenericNoUniversalWildcard";

      case ModalityManufacturer_Vitrea:
        return "Vitrea";

      case ModalityManufacturer_GE:
        return "GE";
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // The last two texts follow the spelling of the DICOM services with their hyphens, while the
  // others drop the "C-" prefix: a C-FIND is written "Find".
  const char* EnumerationToString(DicomRequestType type)
  {
    switch (type)
    {
      case DicomRequestType_Echo:
        return "Echo";

      case DicomRequestType_Find:
        return "Find";

      case DicomRequestType_Get:
        return "Get";

      case DicomRequestType_Move:
        return "Move";

      case DicomRequestType_Store:
        return "Store";

      case DicomRequestType_NAction:
        return "N-ACTION";

      case DicomRequestType_NEventReport:
        return "N-EVENT-REPORT";
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // The year and letter name an edition of the DICOM standard. StringToDicomVersion needs the
  // letter too: "2017" alone is refused.
  const char* EnumerationToString(DicomVersion version)
  {
    switch (version)
    {
      case DicomVersion_2008:
        return "2008";

      case DicomVersion_2017c:
        return "2017c";

      case DicomVersion_2021b:
        return "2021b";
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // Gives the two-letter codes of DICOM. StringToValueRepresentation calls this for the values
  // from ApplicationEntity up to the one before NotSupported until a text matches, so each of
  // those needs a case: a gap would make the search raise an exception before it reached the later
  // codes.
  const char* EnumerationToString(ValueRepresentation vr)
  {
    switch (vr)
    {
      case ValueRepresentation_ApplicationEntity:
        return "AE";

      case ValueRepresentation_AgeString:
        return "AS";

      case ValueRepresentation_AttributeTag:
        return "AT";

      case ValueRepresentation_CodeString:
        return "CS";

      case ValueRepresentation_Date:
        return "DA";

      case ValueRepresentation_DecimalString:
        return "DS";

      case ValueRepresentation_DateTime:
        return "DT";

      case ValueRepresentation_FloatingPointSingle:
        return "FL";

      case ValueRepresentation_FloatingPointDouble:
        return "FD";

      case ValueRepresentation_IntegerString:
        return "IS";

      case ValueRepresentation_LongString:
        return "LO";

      case ValueRepresentation_LongText:
        return "LT";

      case ValueRepresentation_OtherByte:
        return "OB";

      case ValueRepresentation_OtherDouble:
        return "OD";

      case ValueRepresentation_OtherFloat:
        return "OF";

      case ValueRepresentation_OtherLong:
        return "OL";

      case ValueRepresentation_OtherWord:
        return "OW";

      case ValueRepresentation_PersonName:
        return "PN";

      case ValueRepresentation_ShortString:
        return "SH";

      case ValueRepresentation_SignedLong:
        return "SL";

      case ValueRepresentation_Sequence:
        return "SQ";

      case ValueRepresentation_SignedShort:
        return "SS";

      case ValueRepresentation_ShortText:
        return "ST";

      case ValueRepresentation_Time:
        return "TM";

      case ValueRepresentation_UnlimitedCharacters:
        return "UC";

      case ValueRepresentation_UniqueIdentifier:
        return "UI";

      case ValueRepresentation_UnsignedLong:
        return "UL";

      case ValueRepresentation_Unknown:
        return "UN";

      case ValueRepresentation_UniversalResource:
        return "UR";

      case ValueRepresentation_UnsignedShort:
        return "US";

      case ValueRepresentation_UnlimitedText:
        return "UT";

      // A phrase for messages, not a code. It must not be written to a data set, where a value
      // representation takes exactly two letters.
      case ValueRepresentation_NotSupported:
        return "Not supported";
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // StringToJobState accepts these same six texts, so renaming one makes text written earlier with
  // the old name unreadable.
  const char* EnumerationToString(JobState state)
  {
    switch (state)
    {
      case JobState_Pending:
        return "Pending";

      case JobState_Running:
        return "Running";

      case JobState_Success:
        return "Success";

      case JobState_Failure:
        return "Failure";

      case JobState_Paused:
        return "Paused";

      case JobState_Retry:
        return "Retry";
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // LookupMimeType compares with these texts, with two exceptions: "text/xml" is also read, and
  // the Prometheus type is not. Where a format has several types in use, the one given here is the
  // one that is written.
  const char* EnumerationToString(MimeType mime)
  {
    switch (mime)
    {
      case MimeType_Binary:
        return "application/octet-stream";

      case MimeType_Css:
        return "text/css";

      case MimeType_Dicom:
        return "application/dicom";

      case MimeType_Gif:
        return "image/gif";

      case MimeType_Gzip:
        return "application/gzip";

      case MimeType_Html:
        return "text/html";

      case MimeType_JavaScript:
        return "application/javascript";

      case MimeType_Jpeg:
        return "image/jpeg";

      case MimeType_Jpeg2000:
        return "image/jp2";

      case MimeType_Json:
        return "application/json";

      case MimeType_NaCl:
        return "application/x-nacl";

      case MimeType_PNaCl:
        return "application/x-pnacl";

      case MimeType_Pam:
        return "image/x-portable-arbitrarymap";

      case MimeType_Pdf:
        return "application/pdf";

      case MimeType_PlainText:
        return "text/plain";

      case MimeType_Png:
        return "image/png";

      case MimeType_Svg:
        return "image/svg+xml";

      case MimeType_WebAssembly:
        return "application/wasm";

      // The single form written for XML. "text/xml" is read as the same value, so reading and
      // writing it again yields "application/xml".
      case MimeType_Xml:
        return "application/xml";

      case MimeType_Woff:
        return "application/x-font-woff";

      case MimeType_Woff2:
        return "font/woff2";

      case MimeType_Zip:
        return "application/zip";

      // Contains a parameter after the type, unlike the others, and shares its "text/plain" with
      // MimeType_PlainText. Cutting the text at the semicolon would make the two
      // indistinguishable.
      case MimeType_PrometheusText:
        return "text/plain; version=0.0.4";

      case MimeType_DicomJson:
        return "application/dicom+json";

      case MimeType_DicomXml:
        return "application/dicom+xml";
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  const char* EnumerationToString(Endianness endianness)
  {
    switch (endianness)
    {
      case Endianness_Unknown:
        return "Unknown endianness";

      case Endianness_Big:
        return "Big-endian";

      case Endianness_Little:
        return "Little-endian";
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // The texts explain the failure reasons of DICOM storage commitment to a person.
  const char* EnumerationToString(StorageCommitmentFailureReason reason)
  {
    switch (reason)
    {
      case StorageCommitmentFailureReason_Success:
        return "Success";

      case StorageCommitmentFailureReason_ProcessingFailure:
        return "A general failure in processing the operation was encountered";

      case StorageCommitmentFailureReason_NoSuchObjectInstance:
        return "One or more of the elements in the Referenced SOP Instance Sequence was not available";

      case StorageCommitmentFailureReason_ClassInstanceConflict:
        return "The SOP Class of an element in the Referenced SOP Instance Sequence did not correspond to the SOP class registered for this SOP Instance at the SCP";

      case StorageCommitmentFailureReason_ReferencedSOPClassNotSupported:
        return "Storage Commitment has been requested for a SOP Instance with a SOP Class that is not supported by the SCP";

      case StorageCommitmentFailureReason_DuplicateTransactionUID:
        return "The Transaction UID of the Storage Commitment Request is already in use";

      case StorageCommitmentFailureReason_ResourceLimitation:
        return "The SCP does not currently have enough resources to store the requested SOP Instance(s)";
      // An unlisted reason gives a phrase instead of an exception, so a report can still be worded
      // when the number is not one of those above.
      default:
        return "Unknown failure reason";
    }
  }

  // The text for Human is "Simplify", not the name of the value. StringToDicomToJsonFormat
  // therefore accepts "Simplify" and refuses "Human".
  const char* EnumerationToString(DicomToJsonFormat format)
  {
    switch (format)
    {
      case DicomToJsonFormat_Full:
        return "Full";

      case DicomToJsonFormat_Short:
        return "Short";

      case DicomToJsonFormat_Human:
        return "Simplify";
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // Singular with a capital letter. Other forms, plural or in lower case, come from
  // GetResourceTypeText, which has a table of its own to keep in step with this one.
  const char* EnumerationToString(ResourceType type)
  {
    switch (type)
    {
      case ResourceType_Patient:
        return "Patient";

      case ResourceType_Study:
        return "Study";

      case ResourceType_Series:
        return "Series";

      case ResourceType_Instance:
        return "Instance";
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // The framework's own names for the encodings, not the terms DICOM writes: Latin1 is "Latin1"
  // here and "ISO_IR 100" in a data set. StringToEncoding reads these names back in any case, and
  // GetDicomSpecificCharacterSet gives the DICOM terms.
  const char* EnumerationToString(Encoding encoding)
  {
    switch (encoding)
    {
      case Encoding_Ascii:
        return "Ascii";

      case Encoding_Utf8:
        return "Utf8";

      case Encoding_Latin1:
        return "Latin1";

      case Encoding_Latin2:
        return "Latin2";

      case Encoding_Latin3:
        return "Latin3";

      case Encoding_Latin4:
        return "Latin4";

      case Encoding_Latin5:
        return "Latin5";

      case Encoding_Cyrillic:
        return "Cyrillic";

      case Encoding_Windows1251:
        return "Windows1251";

      case Encoding_Arabic:
        return "Arabic";

      case Encoding_Greek:
        return "Greek";

      case Encoding_Hebrew:
        return "Hebrew";

      case Encoding_Thai:
        return "Thai";

      case Encoding_Japanese:
        return "Japanese";

      case Encoding_Chinese:
        return "Chinese";

      case Encoding_JapaneseKanji:
        return "JapaneseKanji";

      case Encoding_Korean:
        return "Korean";

      case Encoding_SimplifiedChinese:
        return "SimplifiedChinese";
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // Counts all the channels of a pixel together: RGB48 has three channels of 2 bytes, hence 6. A
  // row of 512 pixels in RGB24 therefore needs at least 512 * 3 = 1536 bytes.
  unsigned int GetBytesPerPixel(PixelFormat format)
  {
    switch (format)
    {
      case PixelFormat_Grayscale8:
        return 1;

      case PixelFormat_Grayscale16:
      case PixelFormat_SignedGrayscale16:
        return 2;

      case PixelFormat_RGB24:
        return 3;

      // Two different layouts end up at 4 bytes: four channels of 8 bits, or one channel of 32
      // bits. The size alone does not tell which one a buffer holds.
      case PixelFormat_RGBA32:
      case PixelFormat_BGRA32:
      case PixelFormat_Float32:
      case PixelFormat_Grayscale32:
        return 4;

      case PixelFormat_RGB48:
        return 6;

      case PixelFormat_Grayscale64:
        return 8;

      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // Sorts the 31 codes into 14 binary and 17 textual ones. Each is listed by name, so a code added
  // to the enumeration raises an exception until somebody decides on which side it belongs.
  bool IsBinaryValueRepresentation(ValueRepresentation vr)
  {
    switch (vr)
    {
      case ValueRepresentation_AttributeTag:
      case ValueRepresentation_FloatingPointSingle:
      case ValueRepresentation_FloatingPointDouble:
      case ValueRepresentation_OtherByte:
      case ValueRepresentation_OtherDouble:
      case ValueRepresentation_OtherFloat:
      case ValueRepresentation_OtherLong:
      case ValueRepresentation_OtherWord:
      case ValueRepresentation_SignedLong:
      // A sequence holds nested items and no text, so it falls on the binary side, as does Unknown
      // below, whose content cannot be assumed to be text.
      case ValueRepresentation_Sequence:
      case ValueRepresentation_SignedShort:
      case ValueRepresentation_UnsignedLong:
      case ValueRepresentation_Unknown:
      case ValueRepresentation_UnsignedShort:
        return true;

      case ValueRepresentation_ApplicationEntity:
      case ValueRepresentation_AgeString:
      case ValueRepresentation_CodeString:
      case ValueRepresentation_Date:
      case ValueRepresentation_DecimalString:
      case ValueRepresentation_DateTime:
      case ValueRepresentation_IntegerString:
      case ValueRepresentation_LongString:
      case ValueRepresentation_LongText:
      case ValueRepresentation_PersonName:
      case ValueRepresentation_ShortString:
      case ValueRepresentation_ShortText:
      case ValueRepresentation_Time:
      case ValueRepresentation_UnlimitedCharacters:
      // Although made of digits and dots, an identifier is stored as characters, like the decimal
      // and integer strings above.
      case ValueRepresentation_UniqueIdentifier:
      case ValueRepresentation_UniversalResource:
      case ValueRepresentation_UnlimitedText:
        return false;

      // Also raised for NotSupported, which StringToValueRepresentation can return. Its callers
      // have to sort out that value before they ask this question.
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // Both ends belong to the range. The test compares the numbers, so it holds as long as the types
  // reserved for users are numbered between the two markers.
  bool IsUserContentType(FileContentType type)
  {
    return (type >= FileContentType_StartUser &&
            type <= FileContentType_EndUser);
  }

  // Accepts any mix of capitals, so "png", "Png" and "PNG" are the same. A null text is refused
  // inside UpperCaseCopy.
  ImageFormat StringToImageFormat(const char* text)
  {
    if (UpperCaseCopy(text) == "PNG")
    {
      return ImageFormat_Png;
    }
    else
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // Case matters here, unlike in StringToImageFormat: "MONOCHROME2" is read and "monochrome2" is
  // refused. The text is not trimmed either, so padding has to be removed by the caller.
  PhotometricInterpretation StringToPhotometricInterpretation(const char* text)
  {
    // ParseByText takes a std::string, and building one from a null pointer is undefined, so null
    // has to be stopped before the call.
    if (text == nullptr)
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }

    // Lists the real interpretations only. The text "Unknown" therefore raises an exception rather
    // than giving PhotometricInterpretation_Unknown.
    return ParseByText<PhotometricInterpretation>(text, {
        PhotometricInterpretation_ARGB,
        PhotometricInterpretation_CMYK,
        PhotometricInterpretation_HSV,
        PhotometricInterpretation_Monochrome1,
        PhotometricInterpretation_Monochrome2,
        PhotometricInterpretation_Palette,
        PhotometricInterpretation_RGB,
        PhotometricInterpretation_YBRFull,
        PhotometricInterpretation_YBRFull422,
        PhotometricInterpretation_YBRPartial420,
        PhotometricInterpretation_YBRPartial422,
        PhotometricInterpretation_YBR_ICT,
        PhotometricInterpretation_YBR_RCT
      });
  }

  // Exact match with the texts of EnumerationToString. A state added to the enumeration has to be
  // added to this list as well, or its text can be written but not read.
  JobState StringToJobState(const std::string& text)
  {
    return ParseByText<JobState>(text, {
        JobState_Pending,
        JobState_Running,
        JobState_Success,
        JobState_Failure,
        JobState_Paused,
        JobState_Retry
      });
  }

  // "Unknown" is a legitimate input here and yields RequestOrigin_Unknown; any text outside the
  // list raises an exception and is not mapped to it.
  RequestOrigin StringToRequestOrigin(const std::string& text)
  {
    return ParseByText<RequestOrigin>(text, {
        RequestOrigin_Unknown,
        RequestOrigin_DicomProtocol,
        RequestOrigin_RestApi,
        RequestOrigin_Plugins,
        RequestOrigin_Lua,
        RequestOrigin_WebDav
      });
  }

  // The words to pass are "Full", "Short" and "Simplify", as these are what EnumerationToString
  // gives for the three values.
  DicomToJsonFormat StringToDicomToJsonFormat(const std::string& text)
  {
    return ParseByText<DicomToJsonFormat>(text, {
        DicomToJsonFormat_Full,
        DicomToJsonFormat_Short,
        DicomToJsonFormat_Human
      });
  }

  // Does what ParseByText would do, but calls LookupByText directly so that the exception can
  // quote the refused text.
  DicomVersion StringToDicomVersion(const std::string& text)
  {
    DicomVersion result;
    if (LookupByText<DicomVersion>(result, text, {
          DicomVersion_2008,
          DicomVersion_2017c,
          DicomVersion_2021b }))
    {
      return result;
    }
    else
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange,
                             "Unknown specific version of the DICOM standard: " + text, true);
    }
  }

  // Tries the codes one after the other, comparing in capitals only: "PN" is found, "pn" is not.
  // The flag chooses what an unknown code does: with true it raises an exception, with false it is
  // logged and becomes NotSupported, so that the caller can go on with the rest of its data.
  ValueRepresentation StringToValueRepresentation(const std::string& text, bool throwIfUnsupported)
  {
    // The codes are 1 to 31; NotSupported is no code of its own.
    for (int32_t value = ValueRepresentation_ApplicationEntity; value < ValueRepresentation_NotSupported; value++)
    {
      // The cast is valid because the codes are numbered without a gap. The loop stops before
      // NotSupported, so its phrase "Not supported" is never matched as if it were a code.
      const ValueRepresentation vr = static_cast<ValueRepresentation>(value);
      if (text == EnumerationToString(vr))
      {
        return vr;
      }
    }

    // Built once for both outcomes, so the exception and the log entry have the same wording.
    const std::string message = "Unsupported value representation encountered: " + text;

    if (throwIfUnsupported)
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange, message, true);
    }
    else
    {
      LOG(INFO) << message;
      return ValueRepresentation_NotSupported;
    }
  }

  // Looks for a current name first, then for one of the older names that still map to a current
  // value. Both searches respect case.
  ModalityManufacturer StringToModalityManufacturer(const std::string& text)
  {
    ModalityManufacturer result;
    // A current name returns at once, so the warning further down concerns older names only.
    if (LookupByText<ModalityManufacturer>(result, text, {
          ModalityManufacturer_Generic,
          ModalityManufacturer_GenericNoWildcardInDates,
          ModalityManufacturer_GenericNoUniversalWildcard,
          ModalityManufacturer_Vitrea,
          ModalityManufacturer_GE }))
    {
      return result;
    }

    // These older names have no value of their own any more. They stand for the generic behaviour
    // without wildcards in dates.
    if (text == "AgfaImpax" ||
        text == "SyngoVia")
    {
      result = ModalityManufacturer_GenericNoWildcardInDates;
    }
    else if (text == "EFilm2" ||
             text == "MedInria" ||
             text == "ClearCanvas" ||
             text == "Dcm4Chee")
    {
      // The second group of older names behaves like the plain generic value, and so gets no
      // special treatment of dates.
      result = ModalityManufacturer_Generic;
    }
    else
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange,
                             "Unknown modality manufacturer: \"" + text + "\"", true);
    }

    // Quotes both the name that was read and the one that replaces it, so the configuration can be
    // corrected from the log alone. The old name keeps working in the meantime.
    LOG(WARNING) << "The \"" << text << "\" manufacturer is now obsolete. "
                 << "To guarantee compatibility with future Velmora "
                 << "releases, you should replace it by \""
                 << EnumerationToString(result)
                 << "\" in your configuration file.";

    return result;
  }

  // Returns false for an unknown type and then leaves the target as it was. The match is exact and
  // covers the whole text, so a type followed by parameters, such as "text/plain; charset=utf-8",
  // is not found unless the caller cuts the parameters off.
  bool LookupMimeType(MimeType& target, const std::string& text)
  {
    // A second name for XML. It needs its own test because LookupByText knows one text per value,
    // and the one for XML is "application/xml".
    if (text == "text/xml")
    {
      target = MimeType_Xml;
      return true;
    }

    // Every type but the Prometheus text, which is only ever written.
    return LookupByText<MimeType>(target, text, {
        MimeType_Binary,
        MimeType_Css,
        MimeType_Dicom,
        MimeType_Gif,
        MimeType_Gzip,
        MimeType_Html,
        MimeType_JavaScript,
        MimeType_Jpeg,
        MimeType_Jpeg2000,
        MimeType_Json,
        MimeType_NaCl,
        MimeType_PNaCl,
        MimeType_Pam,
        MimeType_Pdf,
        MimeType_PlainText,
        MimeType_Png,
        MimeType_Svg,
        MimeType_WebAssembly,
        MimeType_Xml,
        MimeType_Woff,
        MimeType_Woff2,
        MimeType_Zip,
        MimeType_DicomJson,
        MimeType_DicomXml
      });
  }

  // The raising form of LookupMimeType, with the same accepted texts, "text/xml" included.
  MimeType StringToMimeType(const std::string& text)
  {
    MimeType result;
    if (LookupMimeType(result, text))
    {
      return result;
    }
    else
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // Takes singular and plural, in any case, so both "study" and "Studies" are understood. Anything
  // else, null included, raises an exception.
  ResourceType StringToResourceType(const char* text)
  {
    // Bringing the text to capitals once lets each name below be compared in a single spelling.
    const std::string s = UpperCaseCopy(text);

    if (s == "PATIENT" || s == "PATIENTS")
    {
      return ResourceType_Patient;
    }
    else if (s == "STUDY" || s == "STUDIES")
    {
      return ResourceType_Study;
    }
    else if (s == "SERIES")
    {
      // One comparison is enough, since singular and plural are the same word.
      return ResourceType_Series;
    }
    else if (s == "INSTANCE" || s == "IMAGE" ||
             s == "INSTANCES" || s == "IMAGES")
    {
      // "IMAGE" is the name the DICOM query level uses for an instance, so such a level can be
      // passed on as it is.
      return ResourceType_Instance;
    }
    else
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // Goes one step down the hierarchy: patient, study, series, instance. An instance has no child,
  // so it raises an exception; a loop that walks down must stop at that level before it calls
  // again.
  ResourceType GetChildResourceType(ResourceType type)
  {
    switch (type)
    {
      case ResourceType_Patient:
        return ResourceType_Study;

      case ResourceType_Study:
        return ResourceType_Series;

      case ResourceType_Series:
        return ResourceType_Instance;

      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // The reverse of GetChildResourceType: a series gives its study. A patient is the top and raises
  // an exception, so a loop that walks up has to test for it first.
  ResourceType GetParentResourceType(ResourceType type)
  {
    switch (type)
    {
      case ResourceType_Study:
        return ResourceType_Patient;

      case ResourceType_Series:
        return ResourceType_Study;

      case ResourceType_Instance:
        return ResourceType_Series;

      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // "Above" means nearer to the patient. With Series as reference, Patient, Study and Series give
  // true and Instance gives false. The levels are compared by name, so the answer does not depend
  // on how the enumeration is numbered.
  bool IsResourceLevelAboveOrEqual(ResourceType level, ResourceType reference)
  {
    switch (reference)
    {
      case ResourceType_Patient:
        return level == ResourceType_Patient;

      case ResourceType_Study:
        return (level == ResourceType_Patient ||
                level == ResourceType_Study);

      case ResourceType_Series:
        return (level == ResourceType_Patient ||
                level == ResourceType_Study ||
                level == ResourceType_Series);

      case ResourceType_Instance:
        return (level == ResourceType_Patient ||
                level == ResourceType_Study ||
                level == ResourceType_Series ||
                level == ResourceType_Instance);

      // Only a bad reference is detected here. A bad level equals none of the values tested above
      // and simply gives false.
      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  DicomModule GetModule(ResourceType type)
  {
    switch (type)
    {
      case ResourceType_Patient:
        return DicomModule_Patient;

      case ResourceType_Study:
        return DicomModule_Study;

      case ResourceType_Series:
        return DicomModule_Series;

      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  // Gives the word for a level in one of four forms. Despite its name, isUpperCase capitalises the
  // first letter only: a plural study is "studies" or "Studies", not "STUDIES".
  const char* GetResourceTypeText(ResourceType type, bool isPlural, bool isUpperCase)
  {
    // Indexed by [level - 1][isPlural][isUpperCase].
    static const char* const TEXTS[4][2][2] = {
      { { "patient", "Patient" }, { "patients", "Patients" } },
      { { "study", "Study" }, { "studies", "Studies" } },
      { { "series", "Series" }, { "series", "Series" } },
      { { "instance", "Instance" }, { "instances", "Instances" } }
    };

    // The levels are used as an index, so a value outside the four would read past the table. The
    // check assumes that they are numbered consecutively from patient to instance.
    if (type < ResourceType_Patient || type > ResourceType_Instance)
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }

    // For a study in the plural with a capital, the indices are [1][1][1], which is "Studies". The
    // flags are turned into 0 or 1 explicitly to pick the column.
    return TEXTS[type - ResourceType_Patient][isPlural ? 1 : 0][isUpperCase ? 1 : 0];
  }

  // Reads the framework's own name of an encoding, such as "Latin1", in any case. A DICOM term
  // such as "ISO_IR 100" is refused here and belongs to GetDicomEncoding.
  Encoding StringToEncoding(const char* text)
  {
    const std::string s = UpperCaseCopy(text);

    for (const EncodingTerms& entry : ENCODING_TERMS)
    {
      std::string candidate;
      // The names are stored in mixed case, so they are brought to capitals like the input: "utf8"
      // and "Utf8" both become "UTF8" and match. Doing it through EnumerationToString avoids a
      // second list of names.
      Toolbox::ToUpperCase(candidate, EnumerationToString(entry.encoding));
      if (s == candidate)
      {
        return entry.encoding;
      }
    }

    throw VelmoraException(ErrorCode_ParameterOutOfRange);
  }

  // Reads the value of the Specific Character Set attribute. The text is compared as one single
  // term. An unknown term, an empty text or null gives false and leaves the target alone, so the
  // caller can fall back on a default of its choice.
  bool GetDicomEncoding(Encoding& target, const char* specificCharacterSet)
  {
    if (specificCharacterSet == nullptr)
    {
      return false;
    }

    // DICOM pads text of odd length with a space: "ISO_IR 13" has 9 characters and is stored with
    // 10. Without the stripping, such a term would not match the table.
    std::string term = Toolbox::StripSpaces(specificCharacterSet);
    Toolbox::ToUpperCase(term);

    for (const EncodingTerms& entry : ENCODING_TERMS)
    {
      // The null tests must come first, since a string cannot be compared with a null pointer.
      // They also make the Windows1251 row, which has no term, match nothing. Both "GB18030" and
      // "GBK" lead to Encoding_Chinese.
      if ((entry.written != nullptr && term == entry.written) ||
          (entry.otherRead != nullptr && term == entry.otherRead))
      {
        target = entry.encoding;
        return true;
      }
    }

    return false;
  }

  // Gives the term to write, which is the first of the two a row may have: an encoding read as
  // "ISO 2022 IR 100" is written back as "ISO_IR 100".
  const char* GetDicomSpecificCharacterSet(Encoding encoding)
  {
    for (const EncodingTerms& entry : ENCODING_TERMS)
    {
      // Windows1251 is in the table with a null term, so it fails this test and ends in the
      // exception below, like an encoding without a row.
      if (entry.encoding == encoding &&
          entry.written != nullptr)
      {
        return entry.written;
      }
    }

    throw VelmoraException(ErrorCode_ParameterOutOfRange);
  }

  // Changes the default for the whole process. Threads that fetched the previous value keep using
  // it until they ask again.
  void SetDefaultDicomEncoding(Encoding encoding)
  {
    // Obtained first because it raises an exception for an unknown encoding, in which case the
    // stored default stays as it was.
    const char* text = EnumerationToString(encoding);

    {
      // The inner block releases the mutex before the message is logged, so other threads do not
      // wait for the log.
      std::lock_guard<std::mutex> lock(defaultEncodingMutex_);
      defaultEncoding_ = encoding;
    }

    LOG(INFO) << "Default encoding for DICOM was changed to: " << text;
  }

  // Returns a copy taken under the lock. The default may change right after, so code that needs
  // one consistent encoding should call this once and keep the result.
  Encoding GetDefaultDicomEncoding()
  {
    std::lock_guard<std::mutex> lock(defaultEncodingMutex_);
    return defaultEncoding_;
  }

  // The text belongs to the constant table, so it stays valid and must not be freed. A value
  // without a row raises an exception.
  const char* GetTransferSyntaxUid(DicomTransferSyntax syntax)
  {
    return GetTransferSyntaxEntry(syntax).uid;
  }

  bool IsRetiredTransferSyntax(DicomTransferSyntax syntax)
  {
    return GetTransferSyntaxEntry(syntax).isRetired;
  }

  // The reverse of GetTransferSyntaxUid. It compares the whole identifier, so "1.2.840.10008.1.2"
  // does not match the longer ones that begin with it. A trailing space or zero byte left from
  // DICOM padding would prevent a match. When nothing matches, the target is untouched.
  bool LookupTransferSyntax(DicomTransferSyntax& target, const std::string& uid)
  {
    for (unsigned int i = 0; i < TRANSFER_SYNTAXES_COUNT; i++)
    {
      if (uid == TRANSFER_SYNTAXES[i].uid)
      {
        // The position is the value: "1.2.840.10008.1.2.4.50" is found in row 4, which is
        // DicomTransferSyntax_JPEGProcess1. Inserting a row without changing the enumeration in
        // the same place would shift all the later results.
        target = static_cast<DicomTransferSyntax>(i);
        return true;
      }
    }

    return false;
  }

  // Lists the retired syntaxes too. A caller that wants only current ones has to filter with
  // IsRetiredTransferSyntax.
  void GetAllDicomTransferSyntaxes(std::set<DicomTransferSyntax>& target)
  {
    // Replaces what the set held, unlike DicomTag::AddTagsForModule, which adds to it.
    target.clear();

    for (unsigned int i = 0; i < TRANSFER_SYNTAXES_COUNT; i++)
    {
      target.insert(static_cast<DicomTransferSyntax>(i));
    }
  }
}
