// Read-only texts compiled into the library: the SQL scripts of the schema.
// Everything here is constant and may be read from any thread.
#pragma once

#include <cstddef>
#include <list>
#include <string>

namespace Velmora
{
  namespace EmbeddedResources
  {
    enum FileResourceId
    {
      FileResourceId_StorageAreaSchema = 0,  // carried as data only; nothing requests it
      FileResourceId_IndexSchema = 1         // the index schema, version 6
    };

    // The library embeds no directories.
    enum DirectoryResourceId
    {
    };

    // The bytes of a file resource, without a terminating zero in their size.
    // An unknown id is ErrorCode_ParameterOutOfRange.
    const void* GetFileResourceBuffer(FileResourceId id);
    size_t GetFileResourceSize(FileResourceId id);
    void GetFileResource(std::string& target, FileResourceId id);

    // There is no directory resource: each of these fails with
    // ErrorCode_ParameterOutOfRange (ListResources empties the list first).
    const void* GetDirectoryResourceBuffer(DirectoryResourceId id, const char* path);
    size_t GetDirectoryResourceSize(DirectoryResourceId id, const char* path);
    void GetDirectoryResource(std::string& target, DirectoryResourceId id, const char* path);
    void ListResources(std::list<std::string>& result, DirectoryResourceId id);
  }
}
