#pragma once

#include <cstring>

namespace VelmoraDatabases
{
  // The key of the prepared-statement cache: one statement site of the program.
  // "file" must outlive the cache (a __FILE__ literal does).
  struct StatementLocation
  {
    const char* file;
    int line;

    StatementLocation(const char* file, int line) :
      file(file),
      line(line)
    {
    }

    bool operator<(const StatementLocation& other) const
    {
      if (line != other.line)
      {
        return line < other.line;
      }
      // One site's __FILE__ is one literal: the same pointer, the same file.
      return file != other.file && strcmp(file, other.file) < 0;
    }
  };
}

// The location of the statement text that follows on the same line.
#define STATEMENT_FROM_HERE ::VelmoraDatabases::StatementLocation(__FILE__, __LINE__)
