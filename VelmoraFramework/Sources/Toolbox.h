// General helpers of the framework, free functions without shared state:
// every one is reentrant and may be called from any thread.
//
// Text helpers work on bytes. Case conversion, white-space stripping and the
// letter, digit and space tests only ever see ASCII bytes, whatever the
// process locale: bytes 0x80 and above (UTF-8 sequences from the database)
// pass unchanged and are never letters, digits or spaces.
//
// Refusals are VelmoraException with the code given beside each function;
// the JSON helpers also let jsoncpp's own exceptions through (a member read
// from a value that is no object).
#pragma once

#include "VelmoraFramework/Sources/Enumerations.h"

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Velmora
{
  namespace Toolbox
  {
    // ---- Case and white space -------------------------------------------

    // 'A' to 'Z' become 'a' to 'z'; every other byte is kept.
    void ToLowerCase(std::string& s);
    void ToLowerCase(std::string& target, const std::string& source);

    // 'a' to 'z' become 'A' to 'Z'; every other byte is kept.
    void ToUpperCase(std::string& s);
    void ToUpperCase(std::string& target, const std::string& source);

    // A copy without leading and trailing space, tab, newline, vertical tab,
    // form feed and carriage return; inner white space stays.
    std::string StripSpaces(const std::string& s);

    // ---- Splitting ------------------------------------------------------

    // Splits at every "separator": n separators always give n + 1 tokens,
    // empty ones included; an empty source gives one empty token.
    void TokenizeString(std::vector<std::string>& result,
                        const std::string& source,
                        char separator);

    // ---- Lines ------------------------------------------------------------

    // The lines of a text that it does not own: the text must outlive the
    // iterator and stay unchanged. CR, LF, CR LF and LF CR each end a line;
    // a final line ending opens no further line.
    class LinesIterator
    {
    public:
      explicit LinesIterator(const std::string& content);

      // A temporary would be gone before the first line is read.
      explicit LinesIterator(std::string&& content) = delete;

      // false past the last line; else the current line without its ending.
      bool GetLine(std::string& target) const;

      void Next();

    private:
      void FindEndOfLine();

      const std::string& content_;
      size_t lineStart_;
      size_t lineEnd_;
    };

    // ---- URIs -------------------------------------------------------------
    // A URI is handled as its components: "/a/b" is { "a", "b" }.

    // "/" gives none, "/a/b/" gives a and b. A URI that does not start with
    // "/", or that has an empty component ("/a//b"), raises
    // ErrorCode_BadlyFormattedUri.
    void SplitUriComponents(std::vector<std::string>& components, const std::string& uri);

    // The tested URI starts with every component of the base, byte for byte.
    bool IsChildUri(const std::vector<std::string>& baseUri,
                    const std::vector<std::string>& testedUri);

    // "/" + the components from "fromLevel" on, joined by "/"; "/" when none.
    std::string FlattenUri(const std::vector<std::string>& components, size_t fromLevel);

    void TruncateUri(std::vector<std::string>& target,
                     const std::vector<std::string>& source,
                     size_t fromLevel);

    // In place: "%" and two hexadecimal digits become that byte, "+" a blank;
    // any other "%" stays as it stands.
    void UrlDecode(std::string& s);

    // Letters, digits and "-._~/" are kept; every other byte becomes "%XX".
    void UriEncode(std::string& target, const std::string& source);

    // ---- Text checks and conversions ----------------------------------------

    // Only line feeds and printable ASCII (0x20 to 0x7e).
    bool IsAsciiString(const void* data, size_t size);

    bool IsAsciiString(const std::string& s);

    // The bytes that IsAsciiString accepts, in order.
    std::string ConvertToAscii(const std::string& source);

    // Surrounding white space aside: an optional "-" and one or more digits.
    bool IsInteger(const std::string& s);

    bool StartsWith(const std::string& s, const std::string& prefix);

    // '"abc"' becomes 'abc'; anything else is left alone.
    void RemoveSurroundingQuotes(std::string& s);

    // Drops the ISO 2022 shifts and escape sequences, keeps every other byte.
    void RemoveIso2022EscapeSequences(std::string& target, const std::string& source);

    // The code point starting at "position", and its length in bytes (1 to
    // 4). A position past the text raises ErrorCode_ParameterOutOfRange; a
    // truncated or malformed sequence ErrorCode_BadFileFormat.
    void Utf8ToUnicodeCharacter(uint32_t& unicode,
                                size_t& utf8Length,
                                const std::string& utf8,
                                size_t position);

    // "?" matches one character and "*" any run; everything else literally.
    // No anchors are added.
    std::string WildcardToRegularExpression(const std::string& wildcard);

    // Replaces ${NAME}, ${NAME:-default}, ${NAME:-"default"} and
    // ${NAME:-'default'} by the dictionary's value for NAME, or else by the
    // default ("" for the first form). A name holds no ":", and each form
    // ends at the first byte that completes it. Values are copied as they
    // stand, in one pass whose time grows with the text's length alone: a
    // value that holds "${...}", "$1" or a backslash comes out verbatim. An
    // empty name raises ErrorCode_InternalError.
    std::string SubstituteVariables(const std::string& source,
                                    const std::map<std::string, std::string>& dictionary);

    // Raises ErrorCode_NotImplemented for a mixed byte order.
    Endianness DetectEndianness();

    // ---- JSON -------------------------------------------------------------
    // A member of another JSON type than the one asked for raises
    // ErrorCode_BadParameterType; a value that is no object, or that lacks
    // the member, gives the default.

    std::string GetJsonStringField(const Json::Value& json,
                                   const std::string& key,
                                   const std::string& defaultValue);

    bool GetJsonBooleanField(const Json::Value& json,
                             const std::string& key,
                             bool defaultValue);

    // Only a member that jsoncpp holds as a signed integer is accepted; one
    // outside the range of int raises ErrorCode_ParameterOutOfRange.
    int GetJsonIntegerField(const Json::Value& json,
                            const std::string& key,
                            int defaultValue);

    // A signed integer member; a negative one, or one above the range of
    // unsigned int, raises ErrorCode_ParameterOutOfRange.
    unsigned int GetJsonUnsignedIntegerField(const Json::Value& json,
                                             const std::string& key,
                                             unsigned int defaultValue);

    // false for any text that does not parse, nesting too deep for the
    // parser included; "target" then holds what the parser left.
    bool ReadJson(Json::Value& target, const std::string& source);

    bool ReadJson(Json::Value& target, const void* buffer, size_t size);

    // The same, without keeping the comments.
    bool ReadJsonWithoutComments(Json::Value& target, const std::string& source);

    bool ReadJsonWithoutComments(Json::Value& target, const void* buffer, size_t size);

    void WriteFastJson(std::string& target, const Json::Value& source);

    void WriteStyledJson(std::string& target, const Json::Value& source);

    // A deep copy without any comment; "target" and "source" may be the same
    // value. "target" changes only once the copy is complete.
    void CopyJsonWithoutComments(Json::Value& target, const Json::Value& source);

    // The framework's full JSON form of a DICOM data set, with each member
    // reduced to its value and keyed by tag (DicomToJsonFormat_Short) or by
    // tag name (DicomToJsonFormat_Human). A source that is no object raises
    // ErrorCode_BadFileFormat, another format ErrorCode_ParameterOutOfRange;
    // "target" is left alone when anything raises.
    void SimplifyDicomAsJson(Json::Value& target,
                             const Json::Value& source,
                             DicomToJsonFormat format);

    // ---- Digests ----------------------------------------------------------

    // 32 lower-case hexadecimal digits.
    void ComputeMD5(std::string& result, const std::string& data);

    void ComputeMD5(std::string& result, const void* data, size_t size);

    // The five 32-bit words as "%08x-%08x-%08x-%08x-%08x".
    void ComputeSHA1(std::string& result, const std::string& data);

    void ComputeSHA1(std::string& result, const void* data, size_t size);

    // The form of ComputeSHA1 (any letters or digits between the dashes),
    // surrounding NUL bytes and white space aside.
    bool IsSHA1(const void* data, size_t size);

    bool IsSHA1(const std::string& s);

    // ---- Base64 and data URIs -------------------------------------------------

    void EncodeBase64(std::string& result, const std::string& data);

    // A text with a byte outside the Base64 alphabet and "=", or with
    // anything but "=" after an "=", raises ErrorCode_BadFileFormat and
    // leaves "result" unchanged.
    void DecodeBase64(std::string& result, const std::string& data);

    // "data:" + mime + ";base64," + the Base64 of the content.
    void EncodeDataUriScheme(std::string& result,
                             const std::string& mime,
                             const std::string& content);

    // false, and nothing changed, unless the whole source is such a URI
    // ("data" and "base64" in any case) with a valid Base64 payload.
    bool DecodeDataUriScheme(std::string& mime,
                             std::string& content,
                             const std::string& source);

    // ---- Identifiers ------------------------------------------------------

    // A random UUID, 36 characters, lower case.
    std::string GenerateUuid();

    // 36 bytes, "-" at offsets 8, 13, 18 and 23, ASCII letters or digits elsewhere.
    bool IsUuid(const std::string& s);

    // A UUID, alone or followed by white space and anything.
    bool StartsWithUuid(const std::string& s);

    // The decimal form of a hexadecimal number of any length, without leading
    // zeros ("0" for the empty text); any other character raises
    // ErrorCode_ParameterOutOfRange.
    std::string LargeHexadecimalToDecimal(const std::string& hexadecimal);

    // "2.25." followed by the decimal form of a new UUID.
    std::string GenerateDicomPrivateUniqueIdentifier();

    // The library is built without OpenSSL: logs that, does nothing else.
    void InitializeOpenSsl();

    void FinalizeOpenSsl();
  }
}

// ---- Lines, C-style ---------------------------------------------------------
// The handle owns a copy of its text, so it may be made from a temporary.
// Null handles are accepted everywhere: GetLine then gives false.

struct VelmoraLinesIterator;

VelmoraLinesIterator* VelmoraLinesIterator_Create(const std::string& content);

bool VelmoraLinesIterator_GetLine(std::string& target, const VelmoraLinesIterator* iterator);

void VelmoraLinesIterator_Next(VelmoraLinesIterator* iterator);

void VelmoraLinesIterator_Free(VelmoraLinesIterator* iterator);
