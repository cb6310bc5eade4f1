/*
 * Makes a randomly named folder for a test, writes files into it and deletes the whole tree on
 * destruction.
 */
#include "Tests/Framework/ScratchFolder.h"

#include <boost/filesystem.hpp>

#include <fstream>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace OdbcIndexTests
{
  ScratchFolder::ScratchFolder() :
    path_((fs::temp_directory_path() / fs::unique_path("framework-toolbox-%%%%-%%%%-%%%%")).string())
  {
    fs::create_directories(path_);
  }

  ScratchFolder::~ScratchFolder()
  {
    // With this argument, file system errors are stored instead of thrown, as an exception leaving
    // a destructor would end the program.
    boost::system::error_code ignored;
    fs::remove_all(path_, ignored);
  }

  std::string ScratchFolder::Child(const std::string& name) const
  {
    return (fs::path(path_) / name).string();
  }

  std::string ScratchFolder::AddFile(const std::string& name, const std::string& content) const
  {
    const std::string path = Child(name);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    file.close();
    // Tested after close, so errors that appear only when buffered bytes are flushed count too.
    if (!file)
    {
      throw std::runtime_error("cannot write the test file " + path);
    }
    return path;
  }
}
