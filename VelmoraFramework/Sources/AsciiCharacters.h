// Byte classes of the "C" locale, whatever the process locale is: bytes from
// 0x80 up are never letters, digits or spaces. Internal to the framework.
#pragma once

namespace Velmora
{
  namespace Ascii
  {
    inline bool IsDigit(char c)
    {
      return (c >= '0' && c <= '9');
    }

    inline bool IsLetter(char c)
    {
      return ((c >= 'a' && c <= 'z') ||
              (c >= 'A' && c <= 'Z'));
    }

    inline bool IsLetterOrDigit(char c)
    {
      return IsLetter(c) || IsDigit(c);
    }

    // Space, tab, newline, vertical tab, form feed, carriage return.
    inline bool IsSpace(char c)
    {
      return (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r');
    }

    // The value of a hexadecimal digit of either case, -1 for any other byte.
    inline int HexadecimalValue(char c)
    {
      if (c >= '0' && c <= '9')
      {
        return c - '0';
      }
      else if (c >= 'a' && c <= 'f')
      {
        return c - 'a' + 10;
      }
      else if (c >= 'A' && c <= 'F')
      {
        return c - 'A' + 10;
      }
      else
      {
        return -1;
      }
    }
  }
}
