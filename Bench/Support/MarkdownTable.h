// A table of the report, written as Markdown. Cells are texts; numbers are
// formatted by the caller (Format below).
#pragma once

#include <string>
#include <vector>

namespace OdbcIndexBench
{
  class MarkdownTable
  {
  private:
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;

  public:
    explicit MarkdownTable(const std::vector<std::string>& header) :
      header_(header)
    {
    }

    void AddRow(const std::vector<std::string>& row)
    {
      rows_.push_back(row);
    }

    bool IsEmpty() const
    {
      return rows_.empty();
    }

    std::string ToString() const;

    // printf-style formatting of one cell.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
  };
}
