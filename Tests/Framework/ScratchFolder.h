// A new, empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
#pragma once

#include <string>

namespace OdbcIndexTests
{
  class ScratchFolder
  {
  public:
    ScratchFolder();

    ~ScratchFolder();

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& GetPath() const
    {
      return path_;
    }

    // The path of "name" inside the folder.
    std::string Child(const std::string& name) const;

    // Creates (or replaces) the file "name" with "content"; gives its path.
    std::string AddFile(const std::string& name, const std::string& content) const;

  private:
    std::string path_;
  };
}
