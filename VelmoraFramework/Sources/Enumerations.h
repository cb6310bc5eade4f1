// The framework's enumerations, their fixed English texts and their parsers.
//
// Every enumeration has a fixed 32-bit underlying type: several of them cross
// the host boundary as plain numbers and must come back unchanged. Every text
// returned here is static and owned by the library. Unless said otherwise a
// value without a text raises VelmoraException(ErrorCode_ParameterOutOfRange),
// and so does a text that a parser does not accept (a null text included).
// Nothing here keeps state except the default DICOM encoding, which is
// guarded by its own mutex; everything may be called from any thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace Velmora
{
  // The numbers are the host's own result codes: never renumber.
  enum ErrorCode : int32_t
  {
    ErrorCode_InternalError = -1,
    ErrorCode_Success = 0,
    ErrorCode_PluginEngine = 1,
    ErrorCode_NotImplemented = 2,
    ErrorCode_ParameterOutOfRange = 3,
    ErrorCode_OutOfMemory = 4,
    ErrorCode_BadParameterType = 5,
    ErrorCode_BadSequenceOfCalls = 6,
    ErrorCode_InexistentItem = 7,
    ErrorCode_BadRequest = 8,
    ErrorCode_NetworkProtocol = 9,
    ErrorCode_SystemCommand = 10,
    ErrorCode_DatabaseEngine = 11,
    ErrorCode_BadlyFormattedUri = 12,
    ErrorCode_InexistentFile = 13,
    ErrorCode_CannotWriteFile = 14,
    ErrorCode_BadFileFormat = 15,
    ErrorCode_Timeout = 16,
    ErrorCode_UnknownResource = 17,
    ErrorCode_IncompatibleDatabaseVersion = 18,
    ErrorCode_FullStorage = 19,
    ErrorCode_CorruptedFile = 20,
    ErrorCode_InexistentTag = 21,
    ErrorCode_ReadOnly = 22,
    ErrorCode_IncompatibleImageFormat = 23,
    ErrorCode_IncompatibleImageSize = 24,
    ErrorCode_SharedLibrary = 25,
    ErrorCode_UnknownPluginService = 26,
    ErrorCode_UnknownDicomTag = 27,
    ErrorCode_CannotParseJson = 28,
    ErrorCode_BadCredentials = 29,
    ErrorCode_BadFont = 30,
    ErrorCode_DatabasePluginInterface = 31,
    ErrorCode_StorageAreaPlugin = 32,
    ErrorCode_EmptyRequest = 33,
    ErrorCode_NotAcceptable = 34,
    ErrorCode_NullPointer = 35,
    ErrorCode_DatabaseUnavailable = 36,
    ErrorCode_CanceledJob = 37,
    ErrorCode_BadGeometry = 38,
    ErrorCode_SslInitialization = 39,
    ErrorCode_DiscontinuedAbi = 40,
    ErrorCode_IncorrectRange = 41,
    ErrorCode_DatabaseCannotSerialize = 42,
    ErrorCode_BadRevision = 43,
    ErrorCode_SQLiteNotOpened = 1000,
    ErrorCode_SQLiteAlreadyOpened = 1001,
    ErrorCode_SQLiteCannotOpen = 1002,
    ErrorCode_SQLiteStatementAlreadyUsed = 1003,
    ErrorCode_SQLiteExecute = 1004,
    ErrorCode_SQLiteRollbackWithoutTransaction = 1005,
    ErrorCode_SQLiteCommitWithoutTransaction = 1006,
    ErrorCode_SQLiteRegisterFunction = 1007,
    ErrorCode_SQLiteFlush = 1008,
    ErrorCode_SQLiteCannotRun = 1009,
    ErrorCode_SQLiteCannotStep = 1010,
    ErrorCode_SQLiteBindOutOfRange = 1011,
    ErrorCode_SQLitePrepareStatement = 1012,
    ErrorCode_SQLiteTransactionAlreadyStarted = 1013,
    ErrorCode_SQLiteTransactionCommit = 1014,
    ErrorCode_SQLiteTransactionBegin = 1015,
    ErrorCode_DirectoryOccupiedByFile = 2000,
    ErrorCode_FileStorageCannotWrite = 2001,
    ErrorCode_DirectoryExpected = 2002,
    ErrorCode_HttpPortInUse = 2003,
    ErrorCode_DicomPortInUse = 2004,
    ErrorCode_BadHttpStatusInRest = 2005,
    ErrorCode_NotRegularFile = 2006,
    ErrorCode_CannotGetExecutablePath = 2007,
    ErrorCode_CannotCreateDirectory = 2008,
    ErrorCode_BadApplicationEntityTitle = 2009,
    ErrorCode_NoCFindHandler = 2010,
    ErrorCode_NoCMoveHandler = 2011,
    ErrorCode_NoCStoreHandler = 2012,
    ErrorCode_NoApplicationEntityFilter = 2013,
    ErrorCode_NoSopClassOrInstance = 2014,
    ErrorCode_NoPresentationContext = 2015,
    ErrorCode_DicomFindUnavailable = 2016,
    ErrorCode_DicomMoveUnavailable = 2017,
    ErrorCode_CannotStoreInstance = 2018,
    ErrorCode_OnlyStringValues = 2019,
    ErrorCode_InheritedValueOverride = 2020,
    ErrorCode_UseContentForImage = 2021,
    ErrorCode_MissingPayload = 2022,
    ErrorCode_PayloadNotDataUri = 2023,
    ErrorCode_InexistentParent = 2024,
    ErrorCode_ParentIsInstance = 2025,
    ErrorCode_NoParentEncoding = 2026,
    ErrorCode_UnknownModality = 2027,
    ErrorCode_BadJobOrdering = 2028,
    ErrorCode_JsonToLuaTable = 2029,
    ErrorCode_CannotCreateLua = 2030,
    ErrorCode_CannotExecuteLua = 2031,
    ErrorCode_LuaAlreadyExecuted = 2032,
    ErrorCode_LuaBadOutput = 2033,
    ErrorCode_NotLuaPredicate = 2034,
    ErrorCode_LuaReturnsNoString = 2035,
    ErrorCode_StorageAreaAlreadyRegistered = 2036,
    ErrorCode_DatabaseBackendAlreadyRegistered = 2037,
    ErrorCode_DatabaseNotInitialized = 2038,
    ErrorCode_SslDisabled = 2039,
    ErrorCode_CannotOrderSlices = 2040,
    ErrorCode_NoWorklistHandler = 2041,
    ErrorCode_AlreadyExistingTag = 2042,
    ErrorCode_NoStorageCommitmentHandler = 2043,
    ErrorCode_NoCGetHandler = 2044,
    ErrorCode_UnsupportedMediaType = 3000,
  };

  enum HttpMethod : int32_t
  {
    HttpMethod_Get = 0,
    HttpMethod_Post = 1,
    HttpMethod_Delete = 2,
    HttpMethod_Put = 3
  };
  enum HttpStatus : int32_t
  {
    HttpStatus_100_Continue = 100,
    HttpStatus_101_SwitchingProtocols = 101,
    HttpStatus_102_Processing = 102,
    HttpStatus_200_Ok = 200,
    HttpStatus_201_Created = 201,
    HttpStatus_202_Accepted = 202,
    HttpStatus_203_NonAuthoritativeInformation = 203,
    HttpStatus_204_NoContent = 204,
    HttpStatus_205_ResetContent = 205,
    HttpStatus_206_PartialContent = 206,
    HttpStatus_207_MultiStatus = 207,
    HttpStatus_208_AlreadyReported = 208,
    HttpStatus_226_IMUsed = 226,
    HttpStatus_300_MultipleChoices = 300,
    HttpStatus_301_MovedPermanently = 301,
    HttpStatus_302_Found = 302,
    HttpStatus_303_SeeOther = 303,
    HttpStatus_304_NotModified = 304,
    HttpStatus_305_UseProxy = 305,
    HttpStatus_307_TemporaryRedirect = 307,
    HttpStatus_400_BadRequest = 400,
    HttpStatus_401_Unauthorized = 401,
    HttpStatus_402_PaymentRequired = 402,
    HttpStatus_403_Forbidden = 403,
    HttpStatus_404_NotFound = 404,
    HttpStatus_405_MethodNotAllowed = 405,
    HttpStatus_406_NotAcceptable = 406,
    HttpStatus_407_ProxyAuthenticationRequired = 407,
    HttpStatus_408_RequestTimeout = 408,
    HttpStatus_409_Conflict = 409,
    HttpStatus_410_Gone = 410,
    HttpStatus_411_LengthRequired = 411,
    HttpStatus_412_PreconditionFailed = 412,
    HttpStatus_413_RequestEntityTooLarge = 413,
    HttpStatus_414_RequestUriTooLong = 414,
    HttpStatus_415_UnsupportedMediaType = 415,
    HttpStatus_416_RequestedRangeNotSatisfiable = 416,
    HttpStatus_417_ExpectationFailed = 417,
    HttpStatus_422_UnprocessableEntity = 422,
    HttpStatus_423_Locked = 423,
    HttpStatus_424_FailedDependency = 424,
    HttpStatus_426_UpgradeRequired = 426,
    HttpStatus_500_InternalServerError = 500,
    HttpStatus_501_NotImplemented = 501,
    HttpStatus_502_BadGateway = 502,
    HttpStatus_503_ServiceUnavailable = 503,
    HttpStatus_504_GatewayTimeout = 504,
    HttpStatus_505_HttpVersionNotSupported = 505,
    HttpStatus_506_VariantAlsoNegotiates = 506,
    HttpStatus_507_InsufficientStorage = 507,
    HttpStatus_509_BandwidthLimitExceeded = 509,
    HttpStatus_510_NotExtended = 510
  };
  enum ImageFormat : int32_t
  {
    ImageFormat_Png = 1
  };
  enum PhotometricInterpretation : int32_t
  {
    PhotometricInterpretation_ARGB = 0,
    PhotometricInterpretation_CMYK = 1,
    PhotometricInterpretation_HSV = 2,
    PhotometricInterpretation_Monochrome1 = 3,
    PhotometricInterpretation_Monochrome2 = 4,
    PhotometricInterpretation_Palette = 5,
    PhotometricInterpretation_RGB = 6,
    PhotometricInterpretation_YBRFull = 7,
    PhotometricInterpretation_YBRFull422 = 8,
    PhotometricInterpretation_YBRPartial420 = 9,
    PhotometricInterpretation_YBRPartial422 = 10,
    PhotometricInterpretation_YBR_ICT = 11,
    PhotometricInterpretation_YBR_RCT = 12,
    PhotometricInterpretation_Unknown = 13
  };
  enum RequestOrigin : int32_t
  {
    RequestOrigin_Unknown = 0,
    RequestOrigin_DicomProtocol = 1,
    RequestOrigin_RestApi = 2,
    RequestOrigin_Plugins = 3,
    RequestOrigin_Lua = 4,
    RequestOrigin_WebDav = 5
  };
  enum PixelFormat : int32_t
  {
    PixelFormat_RGB24 = 1,
    PixelFormat_RGBA32 = 2,
    PixelFormat_Grayscale8 = 3,
    PixelFormat_Grayscale16 = 4,
    PixelFormat_SignedGrayscale16 = 5,
    PixelFormat_Float32 = 6,
    PixelFormat_BGRA32 = 7,
    PixelFormat_Grayscale32 = 8,
    PixelFormat_RGB48 = 9,
    PixelFormat_Grayscale64 = 10
  };
  enum ModalityManufacturer : int32_t
  {
    ModalityManufacturer_Generic = 0,
    ModalityManufacturer_GenericNoWildcardInDates = 1,
    ModalityManufacturer_GenericNoUniversalWildcard = 2,
    ModalityManufacturer_Vitrea = 3,
    ModalityManufacturer_GE = 4
  };
  enum DicomRequestType : int32_t
  {
    DicomRequestType_Echo = 0,
    DicomRequestType_Find = 1,
    DicomRequestType_Get = 2,
    DicomRequestType_Move = 3,
    DicomRequestType_Store = 4,
    DicomRequestType_NAction = 5,
    DicomRequestType_NEventReport = 6
  };
  enum DicomVersion : int32_t
  {
    DicomVersion_2008 = 0,
    DicomVersion_2017c = 1,
    DicomVersion_2021b = 2
  };
  enum ValueRepresentation : int32_t
  {
    ValueRepresentation_ApplicationEntity = 1,
    ValueRepresentation_AgeString = 2,
    ValueRepresentation_AttributeTag = 3,
    ValueRepresentation_CodeString = 4,
    ValueRepresentation_Date = 5,
    ValueRepresentation_DecimalString = 6,
    ValueRepresentation_DateTime = 7,
    ValueRepresentation_FloatingPointSingle = 8,
    ValueRepresentation_FloatingPointDouble = 9,
    ValueRepresentation_IntegerString = 10,
    ValueRepresentation_LongString = 11,
    ValueRepresentation_LongText = 12,
    ValueRepresentation_OtherByte = 13,
    ValueRepresentation_OtherDouble = 14,
    ValueRepresentation_OtherFloat = 15,
    ValueRepresentation_OtherLong = 16,
    ValueRepresentation_OtherWord = 17,
    ValueRepresentation_PersonName = 18,
    ValueRepresentation_ShortString = 19,
    ValueRepresentation_SignedLong = 20,
    ValueRepresentation_Sequence = 21,
    ValueRepresentation_SignedShort = 22,
    ValueRepresentation_ShortText = 23,
    ValueRepresentation_Time = 24,
    ValueRepresentation_UnlimitedCharacters = 25,
    ValueRepresentation_UniqueIdentifier = 26,
    ValueRepresentation_UnsignedLong = 27,
    ValueRepresentation_Unknown = 28,
    ValueRepresentation_UniversalResource = 29,
    ValueRepresentation_UnsignedShort = 30,
    ValueRepresentation_UnlimitedText = 31,
    ValueRepresentation_NotSupported = 32
  };
  enum JobState : int32_t
  {
    JobState_Pending = 0,
    JobState_Running = 1,
    JobState_Success = 2,
    JobState_Failure = 3,
    JobState_Paused = 4,
    JobState_Retry = 5
  };
  enum MimeType : int32_t
  {
    MimeType_Binary = 0,
    MimeType_Css = 1,
    MimeType_Dicom = 2,
    MimeType_Gif = 3,
    MimeType_Gzip = 4,
    MimeType_Html = 5,
    MimeType_JavaScript = 6,
    MimeType_Jpeg = 7,
    MimeType_Jpeg2000 = 8,
    MimeType_Json = 9,
    MimeType_NaCl = 10,
    MimeType_PNaCl = 11,
    MimeType_Pam = 12,
    MimeType_Pdf = 13,
    MimeType_PlainText = 14,
    MimeType_Png = 15,
    MimeType_Svg = 16,
    MimeType_WebAssembly = 17,
    MimeType_Xml = 18,
    MimeType_Woff = 19,
    MimeType_Woff2 = 20,
    MimeType_Zip = 21,
    MimeType_PrometheusText = 22,
    MimeType_DicomJson = 23,
    MimeType_DicomXml = 24
  };
  enum Endianness : int32_t
  {
    Endianness_Unknown = 0,
    Endianness_Big = 1,
    Endianness_Little = 2
  };
  enum StorageCommitmentFailureReason : int32_t
  {
    StorageCommitmentFailureReason_Success = 0x0000,
    StorageCommitmentFailureReason_ProcessingFailure = 0x0110,
    StorageCommitmentFailureReason_NoSuchObjectInstance = 0x0112,
    StorageCommitmentFailureReason_ClassInstanceConflict = 0x0119,
    StorageCommitmentFailureReason_ReferencedSOPClassNotSupported = 0x0122,
    StorageCommitmentFailureReason_DuplicateTransactionUID = 0x0131,
    StorageCommitmentFailureReason_ResourceLimitation = 0x0213
  };
  enum DicomToJsonFormat : int32_t
  {
    DicomToJsonFormat_Full = 0,
    DicomToJsonFormat_Short = 1,
    DicomToJsonFormat_Human = 2
  };
  // The kinds of file attached to a resource; the range below is left to users.
  enum FileContentType : int32_t
  {
    FileContentType_Unknown = 0,
    FileContentType_StartUser = 1024,
    FileContentType_EndUser = 65535
  };

  // The levels of the DICOM hierarchy, patient at the top.
  enum ResourceType : int32_t
  {
    ResourceType_Patient = 1,
    ResourceType_Study = 2,
    ResourceType_Series = 3,
    ResourceType_Instance = 4
  };
  // The DICOM module that holds the main tags of a level.
  enum DicomModule : int32_t
  {
    DicomModule_Patient = 0,
    DicomModule_Study = 1,
    DicomModule_Series = 2,
    DicomModule_Instance = 3
  };

  // Character encodings of DICOM data sets.
  enum Encoding : int32_t
  {
    Encoding_Ascii = 0,
    Encoding_Utf8 = 1,
    Encoding_Latin1 = 2,
    Encoding_Latin2 = 3,
    Encoding_Latin3 = 4,
    Encoding_Latin4 = 5,
    Encoding_Latin5 = 6,
    Encoding_Cyrillic = 7,
    Encoding_Windows1251 = 8,
    Encoding_Arabic = 9,
    Encoding_Greek = 10,
    Encoding_Hebrew = 11,
    Encoding_Thai = 12,
    Encoding_Japanese = 13,
    Encoding_Chinese = 14,
    Encoding_JapaneseKanji = 15,
    Encoding_Korean = 16,
    Encoding_SimplifiedChinese = 17
  };
  // One value per transfer syntax UID, in ascending order of the UID.
  enum DicomTransferSyntax : int32_t
  {
    DicomTransferSyntax_LittleEndianImplicit = 0,
    DicomTransferSyntax_LittleEndianExplicit = 1,
    DicomTransferSyntax_DeflatedLittleEndianExplicit = 2,
    DicomTransferSyntax_BigEndianExplicit = 3,
    DicomTransferSyntax_JPEGProcess1 = 4,
    DicomTransferSyntax_JPEGProcess2_4 = 5,
    DicomTransferSyntax_JPEGProcess3_5 = 6,
    DicomTransferSyntax_JPEGProcess6_8 = 7,
    DicomTransferSyntax_JPEGProcess7_9 = 8,
    DicomTransferSyntax_JPEGProcess10_12 = 9,
    DicomTransferSyntax_JPEGProcess11_13 = 10,
    DicomTransferSyntax_JPEGProcess14 = 11,
    DicomTransferSyntax_JPEGProcess15 = 12,
    DicomTransferSyntax_JPEGProcess16_18 = 13,
    DicomTransferSyntax_JPEGProcess17_19 = 14,
    DicomTransferSyntax_JPEGProcess20_22 = 15,
    DicomTransferSyntax_JPEGProcess21_23 = 16,
    DicomTransferSyntax_JPEGProcess24_26 = 17,
    DicomTransferSyntax_JPEGProcess25_27 = 18,
    DicomTransferSyntax_JPEGProcess28 = 19,
    DicomTransferSyntax_JPEGProcess29 = 20,
    DicomTransferSyntax_JPEGProcess14SV1 = 21,
    DicomTransferSyntax_JPEGLSLossless = 22,
    DicomTransferSyntax_JPEGLSLossy = 23,
    DicomTransferSyntax_JPEG2000LosslessOnly = 24,
    DicomTransferSyntax_JPEG2000 = 25,
    DicomTransferSyntax_JPEG2000MulticomponentLosslessOnly = 26,
    DicomTransferSyntax_JPEG2000Multicomponent = 27,
    DicomTransferSyntax_JPIPReferenced = 28,
    DicomTransferSyntax_JPIPReferencedDeflate = 29,
    DicomTransferSyntax_MPEG2MainProfileAtMainLevel = 30,
    DicomTransferSyntax_MPEG2MainProfileAtHighLevel = 31,
    DicomTransferSyntax_MPEG4HighProfileLevel4_1 = 32,
    DicomTransferSyntax_MPEG4BDcompatibleHighProfileLevel4_1 = 33,
    DicomTransferSyntax_MPEG4HighProfileLevel4_2_For2DVideo = 34,
    DicomTransferSyntax_MPEG4HighProfileLevel4_2_For3DVideo = 35,
    DicomTransferSyntax_MPEG4StereoHighProfileLevel4_2 = 36,
    DicomTransferSyntax_HEVCMainProfileLevel5_1 = 37,
    DicomTransferSyntax_HEVCMain10ProfileLevel5_1 = 38,
    DicomTransferSyntax_RLELossless = 39,
    DicomTransferSyntax_RFC2557MimeEncapsulation = 40,
    DicomTransferSyntax_XML = 41
  };

  // ---- Error codes ------------------------------------------------------

  // The code's one-line description; "Unknown error code" or "Error
  // encountered within some plugin" for a value outside the table. Never raises.
  const char* EnumerationToString(ErrorCode code);

  // The HTTP status that reports the code; 500 for any value not listed.
  HttpStatus ConvertErrorCodeToHttpStatus(ErrorCode code);

  // ---- Texts ------------------------------------------------------------

  const char* EnumerationToString(HttpMethod method);  // "?" for another value
  const char* EnumerationToString(HttpStatus status);
  const char* EnumerationToString(ImageFormat format);
  const char* EnumerationToString(PhotometricInterpretation photometric);
  const char* EnumerationToString(RequestOrigin origin);
  const char* EnumerationToString(PixelFormat format);
  const char* EnumerationToString(ModalityManufacturer manufacturer);
  const char* EnumerationToString(DicomRequestType type);
  const char* EnumerationToString(DicomVersion version);
  const char* EnumerationToString(ValueRepresentation vr);
  const char* EnumerationToString(JobState state);
  const char* EnumerationToString(MimeType mime);
  const char* EnumerationToString(Endianness endianness);
  // "Unknown failure reason" for another value.
  const char* EnumerationToString(StorageCommitmentFailureReason reason);
  const char* EnumerationToString(DicomToJsonFormat format);
  const char* EnumerationToString(ResourceType type);
  const char* EnumerationToString(Encoding encoding);

  unsigned int GetBytesPerPixel(PixelFormat format);

  bool IsBinaryValueRepresentation(ValueRepresentation vr);

  bool IsUserContentType(FileContentType type);

  // ---- Parsers ------------------------------------------------------------

  // Case-insensitive: "png" and "PNG" both give ImageFormat_Png.
  ImageFormat StringToImageFormat(const char* text);

  // Exact match of the DICOM defined terms ("Unknown" is not one).
  PhotometricInterpretation StringToPhotometricInterpretation(const char* text);

  // Exact, case-sensitive matches of the texts above.
  JobState StringToJobState(const std::string& text);
  RequestOrigin StringToRequestOrigin(const std::string& text);
  DicomToJsonFormat StringToDicomToJsonFormat(const std::string& text);
  DicomVersion StringToDicomVersion(const std::string& text);

  // A text that is no value representation gives ValueRepresentation_NotSupported
  // (logged at INFO), or raises when "throwIfUnsupported" is set.
  ValueRepresentation StringToValueRepresentation(const std::string& text, bool throwIfUnsupported);

  // Also accepts six obsolete names, each with a WARNING.
  ModalityManufacturer StringToModalityManufacturer(const std::string& text);

  // True and "target" set when "text" names a MIME type ("text/xml" is an
  // alias of "application/xml"); false and "target" untouched otherwise.
  bool LookupMimeType(MimeType& target, const std::string& text);
  MimeType StringToMimeType(const std::string& text);

  // ---- Resource levels --------------------------------------------------

  // Case-insensitive; singular and plural ("IMAGE" and "IMAGES" for instances).
  ResourceType StringToResourceType(const char* text);

  ResourceType GetChildResourceType(ResourceType type);
  ResourceType GetParentResourceType(ResourceType type);

  // True when "level" is one of the four levels and is "reference" or above
  // it. A "reference" outside the four levels raises.
  bool IsResourceLevelAboveOrEqual(ResourceType level, ResourceType reference);

  // The module of the main tags of a patient, study or series (not instance).
  DicomModule GetModule(ResourceType type);

  const char* GetResourceTypeText(ResourceType type, bool isPlural, bool isUpperCase);

  // ---- Encodings ----------------------------------------------------------

  // Case-insensitive match of the texts of Encoding.
  Encoding StringToEncoding(const char* text);

  // Reads a DICOM Specific Character Set term (surrounding spaces and case
  // ignored; a multi-valued term matches nothing). False and "target"
  // untouched when the term is unknown or null.
  bool GetDicomEncoding(Encoding& target, const char* specificCharacterSet);

  // The term that declares the encoding; raises for Windows1251, which has none.
  const char* GetDicomSpecificCharacterSet(Encoding encoding);

  // The process-wide default encoding of DICOM data sets, Latin1 at load.
  void SetDefaultDicomEncoding(Encoding encoding);
  Encoding GetDefaultDicomEncoding();

  // ---- Transfer syntaxes ------------------------------------------------

  const char* GetTransferSyntaxUid(DicomTransferSyntax syntax);
  bool IsRetiredTransferSyntax(DicomTransferSyntax syntax);

  // Exact match of a UID (no trimming); false and "target" untouched otherwise.
  bool LookupTransferSyntax(DicomTransferSyntax& target, const std::string& uid);

  // Replaces the content of "target" by every transfer syntax.
  void GetAllDicomTransferSyntaxes(std::set<DicomTransferSyntax>& target);
}
