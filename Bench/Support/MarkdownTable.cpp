/*
 * Turns a header and rows of text into a Markdown table, and formats single cells.
 */
#include "Bench/Support/MarkdownTable.h"

#include <cstdarg>
#include <cstdio>

namespace OdbcIndexBench
{
  std::string MarkdownTable::ToString() const
  {
    std::string text;

    const auto addLine = [&text](const std::vector<std::string>& cells)
    {
      text += "|";
      for (const std::string& cell : cells)
      {
        text += " " + cell + " |";
      }
      text += "\n";
    };

    addLine(header_);
    text += "|";
    for (size_t i = 0; i < header_.size(); i++)
    {
      // The first column keeps the default alignment and the others align right: three headers
      // give "|---|---:|---:|".
      text += (i == 0 ? "---|" : "---:|");
    }
    text += "\n";

    for (const std::vector<std::string>& row : rows_)
    {
      addLine(row);
    }
    return text;
  }


  std::string MarkdownTable::Format(const char* format, ...)
  {
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    // Longer results are cut at 511 characters, and the buffer still ends with a null.
    vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    return buffer;
  }
}
