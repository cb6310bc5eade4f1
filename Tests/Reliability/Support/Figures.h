// The figures a reliability test reports (faults injected, transactions
// checked, rows lost...), as one line on the standard output:
//
//   [figures] PostgreSQL stopped under load: faults injected 1, committed 812, rows lost 0
//
// The test command keeps every test's output, and the README collects these
// lines. Each figure is also recorded as a property of the current test.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace OdbcIndexTests
{
  class Figures
  {
  public:
    explicit Figures(const std::string& title);

    Figures& Add(const std::string& name, int64_t value);

    Figures& Add(const std::string& name, double value, int decimals);

    Figures& Add(const std::string& name, const std::string& text);

    // Prints the line and records the properties; call once.
    void Print() const;

  private:
    std::string title_;
    std::vector<std::pair<std::string, std::string>> figures_;
  };
}
