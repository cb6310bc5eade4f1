// Toolbox: lines, URIs, text checks and conversions, variable substitution.

#include "VelmoraFramework/Sources/Toolbox.h"

#include "VelmoraFramework/Sources/AsciiCharacters.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstdio>
#include <cstring>

namespace Velmora
{
  namespace
  {
    // The slash counts as unreserved, so UriEncode keeps the separators of a path as they are.
    bool IsUriUnreserved(char c)
    {
      return (Ascii::IsLetterOrDigit(c) ||
              c == '-' || c == '.' || c == '/' || c == '_' || c == '~');
    }

    bool IsIntermediateByte(unsigned char c)
    {
      return (c >= 0x20 && c <= 0x2f);
    }

    bool IsFinalByte(unsigned char c)
    {
      return (c >= 0x30 && c <= 0x7f);
    }

    // The second byte of the two-byte single and locking shifts.
    bool IsShiftFunction(unsigned char c)
    {
      return (c == 'N' || c == 'O' || c == 'n' || c == 'o' || c == '|' || c == '}' || c == '~');
    }

    // The characters '*' and '?' are absent on purpose: WildcardToRegularExpression gives them a
    // meaning of their own, and testing them here would turn them into literals.
    bool IsRegularExpressionSpecial(char c)
    {
      return (c == '\\' || c == '^' || c == '.' || c == '$' || c == '|' || c == '(' || c == ')' ||
              c == '[' || c == ']' || c == '+' || c == '/' || c == '{' || c == '}');
    }

    // The noreturn attribute tells the compiler that Utf8ToUnicodeCharacter cannot go past its
    // last else branch with length and value unset.
    [[noreturn]] void RaiseInvalidUtf8()
    {
      throw VelmoraException(ErrorCode_BadFileFormat, "Invalid UTF-8 string", true);
    }

    // The first of some bytes at or after a position, for positions that
    // never move backwards: each byte of the text is looked at once overall.
    class ForwardSearch
    {
    public:
      // Only a reference and a pointer are kept, so both the text and the byte list must outlive
      // this object.
      ForwardSearch(const std::string& text, const char* bytes) :
        text_(text),
        bytes_(bytes),
        found_(text.find_first_of(bytes))
      {
      }

      // npos when there is none.
      size_t From(size_t position)
      {
        // A match at or after the position is still the first one and is returned without
        // searching. In "a:b:c" with ":", From(0) gives 1, From(2) searches and gives 3, and
        // From(3) gives 3 again at no cost. Once npos is reached it stays, as later positions
        // cannot find more.
        if (found_ != std::string::npos && found_ < position)
        {
          found_ = text_.find_first_of(bytes_, position);
        }

        return found_;
      }

    private:
      const std::string& text_;
      const char* bytes_;
      size_t found_;
    };
  }


  // ---- Lines ----------------------------------------------------------------

  Toolbox::LinesIterator::LinesIterator(const std::string& content) :
    content_(content),
    lineStart_(0),
    lineEnd_(0)
  {
    // From here on, [lineStart_, lineEnd_) is the current line without its ending, so GetLine can
    // be called before any Next.
    FindEndOfLine();
  }

  void Toolbox::LinesIterator::FindEndOfLine()
  {
    lineEnd_ = lineStart_;
    while (lineEnd_ < content_.size() &&
           content_[lineEnd_] != '\r' &&
           content_[lineEnd_] != '\n')
    {
      lineEnd_++;
    }
  }

  bool Toolbox::LinesIterator::GetLine(std::string& target) const
  {
    // Reading does not advance; the caller alternates GetLine and Next until this returns false.
    // Empty lines in the middle are reported, but nothing is reported after a final line ending:
    // "a\n\nb\n" gives "a", "" and "b". On false, target keeps its content.
    if (lineStart_ == content_.size())
    {
      return false;
    }

    target.assign(content_, lineStart_, lineEnd_ - lineStart_);
    return true;
  }

  void Toolbox::LinesIterator::Next()
  {
    // Next starts from the ending of the current line. At the end of the text both positions equal
    // the size, so further calls change nothing.
    lineStart_ = lineEnd_;
    if (lineStart_ == content_.size())
    {
      return;
    }

    const char ending = content_[lineStart_];
    lineStart_++;

    if (lineStart_ < content_.size())
    {
      const char next = content_[lineStart_];
      // Two different ending bytes in a row form one ending, while two equal ones enclose an empty
      // line. For "a\r\nb", lineStart_ goes from 1 to 2 and then to 3, where "b" begins.
      if ((ending == '\r' && next == '\n') ||
          (ending == '\n' && next == '\r'))
      {
        lineStart_++;
      }
    }

    FindEndOfLine();
  }


  // ---- URIs -----------------------------------------------------------------

  void Toolbox::SplitUriComponents(std::vector<std::string>& components, const std::string& uri)
  {
    components.clear();

    if (uri.empty() || uri[0] != '/')
    {
      throw VelmoraException(ErrorCode_BadlyFormattedUri);
    }

    const std::string path = uri.substr(1);
    if (path.empty())
    {
      return;   // "/"
    }

    TokenizeString(components, path, '/');
    if (components.size() > 1 && components.back().empty())
    {
      components.pop_back();   // a final "/" opens no component
    }

    // Refuses an empty component inside the path, as in "/a//b". The vector is already filled at
    // this point, so after an exception its content is not a usable result.
    for (const std::string& component : components)
    {
      if (component.empty())
      {
        throw VelmoraException(ErrorCode_BadlyFormattedUri);
      }
    }
  }

  bool Toolbox::IsChildUri(const std::vector<std::string>& baseUri,
                           const std::vector<std::string>& testedUri)
  {
    // A URI counts as its own child, and an empty base, the result of splitting "/", contains
    // every URI. Whole components are compared, so "/ab" is not under "/a".
    if (testedUri.size() < baseUri.size())
    {
      return false;
    }

    for (size_t i = 0; i < baseUri.size(); i++)
    {
      if (baseUri[i] != testedUri[i])
      {
        return false;
      }
    }

    return true;
  }

  std::string Toolbox::FlattenUri(const std::vector<std::string>& components, size_t fromLevel)
  {
    // An exhausted level gives the root and not an empty string, so the result starts with a slash
    // in both cases. With components a, b, c and level 1, the loop below gives "/b/c".
    if (fromLevel >= components.size())
    {
      return "/";
    }

    std::string result;
    for (size_t i = fromLevel; i < components.size(); i++)
    {
      result += "/" + components[i];
    }

    return result;
  }

  void Toolbox::TruncateUri(std::vector<std::string>& target,
                            const std::vector<std::string>& source,
                            size_t fromLevel)
  {
    if (fromLevel >= source.size())
    {
      target.clear();
    }
    else
    {
      // The standard does not let assign read from the vector it fills, so target and source must
      // be different vectors.
      target.assign(source.begin() + static_cast<std::ptrdiff_t>(fromLevel), source.end());
    }
  }

  void Toolbox::UrlDecode(std::string& s)
  {
    // Decodes in place: written never passes read, because each step consumes at least as many
    // bytes as it stores, so no unread byte is overwritten.
    size_t written = 0;

    for (size_t read = 0; read < s.size(); )
    {
      // Both digits must lie inside the string. An incomplete or non-hexadecimal escape, such as
      // "%4" at the end or "%zz", is kept literally by the code after this block.
      if (s[read] == '%' && read + 2 < s.size())
      {
        const int high = Ascii::HexadecimalValue(s[read + 1]);
        const int low = Ascii::HexadecimalValue(s[read + 2]);
        if (high >= 0 && low >= 0)
        {
          // The decoded byte is stored and not examined again, so "%2B" gives a plus sign while a
          // bare "+" gives a space: "a%2Bb+c" becomes "a+b c".
          s[written++] = static_cast<char>(high * 16 + low);
          read += 3;
          continue;
        }
      }

      s[written++] = (s[read] == '+' ? ' ' : s[read]);
      read++;
    }

    s.resize(written);
  }

  void Toolbox::UriEncode(std::string& target, const std::string& source)
  {
    // Cleared before source is read, so the two must not be the same string.
    target.clear();
    target.reserve(source.size());

    for (char c : source)
    {
      if (IsUriUnreserved(c))
      {
        target.push_back(c);
      }
      else
      {
        // Room for the percent sign, two digits and the terminating zero.
        char escaped[4];
        // Going through unsigned char matters where char is signed: byte 0xE9 would otherwise
        // widen to 0xFFFFFFE9, and the buffer would cut the text to "%FF" in place of "%E9". A
        // space becomes "%20", not "+".
        snprintf(escaped, sizeof(escaped), "%%%02X", static_cast<unsigned int>(static_cast<unsigned char>(c)));
        target.append(escaped);
      }
    }
  }


  // ---- Text checks and conversions ------------------------------------------

  bool Toolbox::IsAsciiString(const void* data, size_t size)
  {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i++)
    {
      // Line feed is the only control byte accepted; a tab or a carriage return gives false. Empty
      // data passes.
      if (bytes[i] != '\n' && (bytes[i] < 0x20 || bytes[i] > 0x7e))
      {
        return false;
      }
    }

    return true;
  }

  bool Toolbox::IsAsciiString(const std::string& s)
  {
    return IsAsciiString(s.data(), s.size());
  }

  std::string Toolbox::ConvertToAscii(const std::string& source)
  {
    std::string result;
    result.reserve(source.size());

    for (char c : source)
    {
      // Bytes that fail the test are dropped, not replaced, so the result can be shorter, and it
      // passes IsAsciiString itself. Both UTF-8 bytes of an accented letter disappear.
      if (IsAsciiString(&c, 1))
      {
        result.push_back(c);
      }
    }

    return result;
  }

  bool Toolbox::IsInteger(const std::string& s)
  {
    const std::string stripped = StripSpaces(s);

    // Only the form is checked, not the range: a digit string too long for any integer type still
    // passes. One minus sign is allowed, a plus sign is not, and an empty text or a lone "-"
    // fails.
    size_t i = 0;
    if (i < stripped.size() && stripped[i] == '-')
    {
      i++;
    }

    if (i == stripped.size())
    {
      return false;
    }

    for (; i < stripped.size(); i++)
    {
      if (!Ascii::IsDigit(stripped[i]))
      {
        return false;
      }
    }

    return true;
  }

  bool Toolbox::StartsWith(const std::string& s, const std::string& prefix)
  {
    // An empty prefix matches every string.
    return (s.size() >= prefix.size() &&
            s.compare(0, prefix.size(), prefix) == 0);
  }

  void Toolbox::RemoveSurroundingQuotes(std::string& s)
  {
    if (!s.empty() && s.front() == '"' && s.back() == '"')
    {
      // A lone quote is both the first and the last character and gives an empty string. Only one
      // pair is removed, so inner quotes stay.
      s = (s.size() == 1 ? std::string() : s.substr(1, s.size() - 2));
    }
  }

  void Toolbox::RemoveIso2022EscapeSequences(std::string& target, const std::string& source)
  {
    // Target is emptied before the scan, so it must not be the same string as source.
    target.clear();
    target.reserve(source.size());

    const size_t size = source.size();
    size_t i = 0;
    while (i < size)
    {
      const unsigned char c = static_cast<unsigned char>(source[i]);

      if (c == 0x0e || c == 0x0f)   // shift out, shift in
      {
        i++;
        continue;
      }

      // Tested before the general escape case below, which needs an intermediate byte and would
      // not recognise these two-byte forms.
      if (c == 0x1b && i + 1 < size &&
          IsShiftFunction(static_cast<unsigned char>(source[i + 1])))
      {
        i += 2;
        continue;
      }

      // The bytes 0x8e and 0x8f are dropped only together with the matching escape pair right
      // after them; standing alone, they are copied.
      if (i + 2 < size &&
          source[i + 1] == '\x1b' &&
          ((c == 0x8e && source[i + 2] == 'N') ||
           (c == 0x8f && source[i + 2] == 'O')))
      {
        i += 3;
        continue;
      }

      if (c == 0x1b)
      {
        size_t j = i + 1;
        while (j < size && IsIntermediateByte(static_cast<unsigned char>(source[j])))
        {
          j++;
        }

        // At least one intermediate byte and then a final byte are required. For 1B 28 42, j stops
        // at the 42 and all three bytes are skipped. An incomplete or different sequence falls
        // through: its escape byte is copied and the scan resumes at the next byte.
        if (j > i + 1 && j < size && IsFinalByte(static_cast<unsigned char>(source[j])))
        {
          i = j + 1;
          continue;
        }
      }

      target.push_back(source[i]);
      i++;
    }
  }

  void Toolbox::Utf8ToUnicodeCharacter(uint32_t& unicode,
                                       size_t& utf8Length,
                                       const std::string& utf8,
                                       size_t position)
  {
    // This bound also keeps the subtraction in the length test below from wrapping around.
    if (position >= utf8.size())
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }

    const unsigned char first = static_cast<unsigned char>(utf8[position]);

    size_t length;
    uint32_t value;
    // The high bits of the first byte give the length, and the remaining bits start the value. A
    // continuation byte in this place matches no pattern and is refused.
    if (first < 0x80)
    {
      length = 1;
      value = first;
    }
    else if ((first & 0xe0) == 0xc0)
    {
      length = 2;
      value = first & 0x1f;
    }
    else if ((first & 0xf0) == 0xe0)
    {
      length = 3;
      value = first & 0x0f;
    }
    else if ((first & 0xf8) == 0xf0)
    {
      length = 4;
      value = first & 0x07;
    }
    else
    {
      RaiseInvalidUtf8();
    }

    // Comparing with the remaining size avoids forming position + length, and it ensures that the
    // loop reads inside the string.
    if (length > utf8.size() - position)
    {
      RaiseInvalidUtf8();   // truncated
    }

    for (size_t i = 1; i < length; i++)
    {
      const unsigned char next = static_cast<unsigned char>(utf8[position + i]);
      if ((next & 0xc0) != 0x80)
      {
        RaiseInvalidUtf8();
      }

      // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 and
      // then to 0x20AC.
      value = (value << 6) | (next & 0x3f);
    }

    // The outputs are written only after every check, so an exception leaves them unchanged. A
    // caller walks the text by adding utf8Length to its position.
    unicode = value;
    utf8Length = length;
  }

  std::string Toolbox::WildcardToRegularExpression(const std::string& wildcard)
  {
    std::string result;
    // No character produces more than two, so this reservation covers the longest result.
    result.reserve(wildcard.size() * 2);

    for (char c : wildcard)
    {
      // Literal characters are escaped and only the two wildcards are translated: "*.dcm" becomes
      // ".*\.dcm". No anchors are added, so whether the whole text must match depends on how the
      // expression is applied.
      if (IsRegularExpressionSpecial(c))
      {
        result.push_back('\\');
        result.push_back(c);
      }
      else if (c == '?')
      {
        result.push_back('.');
      }
      else if (c == '*')
      {
        result.append(".*");
      }
      else
      {
        result.push_back(c);
      }
    }

    return result;
  }

  std::string Toolbox::SubstituteVariables(const std::string& source,
                                           const std::map<std::string, std::string>& dictionary)
  {
    // The four forms, tried in this order at each "${": ${NAME},
    // ${NAME:-default}, ${NAME:-"default"}, ${NAME:-'default'}. A name holds
    // no ":" and each form ends at the first byte that can complete it, so
    // the form at a position is decided by the next ":", "}" and quotes alone.
    // Those positions only move forwards, so each search below looks at each
    // byte once: one linear pass, where a backtracking scan would look ahead
    // to the end of the text from every "${".
    ForwardSearch colon(source, ":");
    ForwardSearch nameEnd(source, "}");
    ForwardSearch defaultEnd(source, "}\"'");
    ForwardSearch doubleQuote(source, "\"");
    ForwardSearch singleQuote(source, "'");

    // The result is built here from plain copies: no format string ever sees
    // a value, and nothing substituted is scanned again.
    std::string result;
    result.reserve(source.size());

    // Everything before copied is already in the result, while position looks for the next
    // reference. For "x${A:-b}y" without A, "x" is copied from 0, "b" is the default, both
    // variables move to 8, and the last append adds "y".
    size_t copied = 0;
    size_t position = 0;
    while ((position = source.find("${", position)) != std::string::npos)
    {
      const size_t nameStart = position + 2;
      size_t name = nameStart;      // the name is [nameStart, name)
      size_t defaultStart = 0;      // the default is [defaultStart, defaultStop)
      size_t defaultStop = 0;
      size_t end = 0;               // just past the reference; 0: none here

      const size_t firstColon = colon.From(nameStart);
      const size_t firstBrace = nameEnd.From(nameStart);
      // With no colon left, firstColon is npos, the largest size_t, so any brace found comes first
      // and this one test covers both cases.
      if (firstBrace != std::string::npos && firstBrace < firstColon)
      {
        name = firstBrace;
        end = firstBrace + 1;
      }
      else if (firstColon != std::string::npos &&
               firstColon + 1 < source.size() && source[firstColon + 1] == '-')
      {
        name = firstColon;
        defaultStart = firstColon + 2;

        const size_t stop = defaultEnd.From(defaultStart);
        // An unquoted default runs up to the brace and may be empty. A quote met before the brace,
        // other than right after ":-", means that this is no reference.
        if (stop != std::string::npos && source[stop] == '}')
        {
          defaultStop = stop;
          end = stop + 1;
        }
        else if (stop == defaultStart)   // a quote right after ":-"
        {
          ForwardSearch& closing = (source[stop] == '"' ? doubleQuote : singleQuote);
          const size_t quote = closing.From(stop + 1);
          // The closing quote must be followed directly by the brace. Quoting lets a default
          // contain a brace: ${A:-"b}c"} has the default b}c.
          if (quote != std::string::npos && quote + 1 < source.size() && source[quote + 1] == '}')
          {
            defaultStart = stop + 1;
            defaultStop = quote;
            end = quote + 2;
          }
        }
      }

      if (end == 0)
      {
        // The text stays pending and is copied literally later. Advancing by one byte still finds
        // a reference inside the rejected part, as in "${a:b${C}".
        position++;
        continue;
      }

      // An empty name, as in "${}" or "${:-x}", is an error and is not copied as text.
      if (name == nameStart)
      {
        throw VelmoraException(ErrorCode_InternalError);
      }

      result.append(source, copied, position - copied);

      const std::map<std::string, std::string>::const_iterator found =
        dictionary.find(source.substr(nameStart, name - nameStart));
      // A dictionary entry wins over the default, even when its value is empty. Without an entry,
      // the plain form has both default bounds at 0, so the variable is replaced by nothing.
      if (found != dictionary.end())
      {
        result.append(found->second);
      }
      else
      {
        result.append(source, defaultStart, defaultStop - defaultStart);
      }

      copied = end;
      position = end;
    }

    result.append(source, copied, std::string::npos);
    return result;
  }

  Endianness Toolbox::DetectEndianness()
  {
    const unsigned char bytes[4] = { 0, 1, 2, 3 };
    uint32_t word;
    // Copying the bytes into the word shows how this machine orders them, without reading the
    // array through a pointer of another type. If the first byte is the most significant, the word
    // reads 0x00010203.
    memcpy(&word, bytes, sizeof(word));

    if (word == 0x00010203U)
    {
      return Endianness_Big;
    }
    else if (word == 0x03020100U)
    {
      return Endianness_Little;
    }
    else
    {
      throw VelmoraException(ErrorCode_NotImplemented);
    }
  }
}


// ---- Lines, C-style -----------------------------------------------------------

struct VelmoraLinesIterator
{
  // Keeps its own copy of the content, so the caller's string may change or disappear after the
  // iterator is created.
  explicit VelmoraLinesIterator(const std::string& content) :
    text(content),
    lines(text)
  {
  }

  // Copying is disabled because the copied "lines" would still refer to the text of the first
  // object.
  VelmoraLinesIterator(const VelmoraLinesIterator&) = delete;
  VelmoraLinesIterator& operator=(const VelmoraLinesIterator&) = delete;

  const std::string text;                    // declared first: "lines" refers to it
  Velmora::Toolbox::LinesIterator lines;
};

VelmoraLinesIterator* VelmoraLinesIterator_Create(const std::string& content)
{
  // The caller owns the result and must release it with VelmoraLinesIterator_Free.
  return new VelmoraLinesIterator(content);
}

bool VelmoraLinesIterator_GetLine(std::string& target, const VelmoraLinesIterator* iterator)
{
  // A null iterator behaves like a finished one: the result is false and target is left alone.
  return (iterator != nullptr && iterator->lines.GetLine(target));
}

void VelmoraLinesIterator_Next(VelmoraLinesIterator* iterator)
{
  if (iterator != nullptr)
  {
    iterator->lines.Next();
  }
}

void VelmoraLinesIterator_Free(VelmoraLinesIterator* iterator)
{
  // Deleting a null pointer has no effect, so no test is needed here.
  delete iterator;
}
