/*
 * Collects named values as text, in the order added, and prints them as one line while recording
 * each as a test property.
 */
#include "Tests/Reliability/Support/Figures.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <sstream>

namespace OdbcIndexTests
{
  Figures::Figures(const std::string& title) :
    title_(title)
  {
  }


  Figures& Figures::Add(const std::string& name, int64_t value)
  {
    figures_.emplace_back(name, std::to_string(value));
    return *this;
  }


  Figures& Figures::Add(const std::string& name, double value, int decimals)
  {
    std::ostringstream text;
    // Without std::fixed the precision would count significant digits: 812.46 with 1 decimal gives
    // "812.5", not "8e+02".
    text << std::fixed << std::setprecision(decimals) << value;
    figures_.emplace_back(name, text.str());
    return *this;
  }


  Figures& Figures::Add(const std::string& name, const std::string& text)
  {
    figures_.emplace_back(name, text);
    return *this;
  }


  void Figures::Print() const
  {
    std::ostringstream line;
    line << "[figures] " << title_ << ":";
    for (size_t i = 0; i < figures_.size(); i++)
    {
      line << (i == 0 ? " " : ", ") << figures_[i].first << " " << figures_[i].second;
      ::testing::Test::RecordProperty(figures_[i].first, figures_[i].second);
    }
    std::cout << line.str() << std::endl;
  }
}
