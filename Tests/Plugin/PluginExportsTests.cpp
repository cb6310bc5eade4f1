// The shared library as the host finds it: the symbols it exports, read from
// its ELF dynamic symbol table, and the texts of its name and version.

#include "Tests/Host/StandInHost.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  namespace
  {
    std::vector<char> ReadWholeFile(const std::string& path)
    {
      // Opened at its end so that tellg gives the size; the seek back to 0 is needed before
      // reading.
      std::ifstream file(path, std::ios::binary | std::ios::ate);
      std::vector<char> content(static_cast<size_t>(file.tellg()));
      file.seekg(0);
      file.read(content.data(), static_cast<std::streamsize>(content.size()));
      if (!file)
      {
        throw std::runtime_error("cannot read " + path);
      }
      return content;
    }

    template <typename T>
    const T* At(const std::vector<char>& image, size_t offset)
    {
      // Testing the offset first keeps the unsigned subtraction from wrapping. With 100 bytes and
      // offset 90, 10 bytes remain, too few for a 64-byte header. The returned pointer is valid
      // only while the image lives.
      if (offset > image.size() || image.size() - offset < sizeof(T))
      {
        throw std::runtime_error("truncated ELF file");
      }
      return reinterpret_cast<const T*>(image.data() + offset);
    }

    // The names of the symbols that the file defines in its dynamic symbol
    // table (what "nm -D --defined-only" lists), functions and data alike.
    std::set<std::string> ReadDefinedDynamicSymbols(const std::string& path)
    {
      const std::vector<char> image = ReadWholeFile(path);
      const Elf64_Ehdr* header = At<Elf64_Ehdr>(image, 0);
      // The 64-bit layout is assumed for all that follows, so the magic and the class are checked
      // before other header fields are used.
      if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64)
      {
        throw std::runtime_error("not a 64-bit ELF file: " + path);
      }

      std::set<std::string> names;
      for (size_t i = 0; i < header->e_shnum; i++)
      {
        const Elf64_Shdr* section = At<Elf64_Shdr>(image, header->e_shoff + i * header->e_shentsize);
        if (section->sh_type != SHT_DYNSYM)
        {
          continue;
        }

        // For a symbol table, sh_link is the index of the section holding its names.
        const Elf64_Shdr* strings = At<Elf64_Shdr>(image, header->e_shoff + section->sh_link * header->e_shentsize);
        const size_t count = section->sh_size / sizeof(Elf64_Sym);
        // Entry 0 is the reserved null symbol of every ELF symbol table.
        for (size_t j = 1; j < count; j++)
        {
          const Elf64_Sym* symbol = At<Elf64_Sym>(image, section->sh_offset + j * sizeof(Elf64_Sym));
          const unsigned char binding = ELF64_ST_BIND(symbol->st_info);
          // Undefined symbols are imports, such as C library functions, and local ones cannot be
          // linked against; neither is an export.
          if (symbol->st_shndx != SHN_UNDEF && (binding == STB_GLOBAL || binding == STB_WEAK))
          {
            names.insert(std::string(image.data() + strings->sh_offset + symbol->st_name));
          }
        }
      }
      return names;
    }
  }


  // Compares the whole set, so an additional exported symbol fails the test just like an absent
  // one.
  TEST(PluginExportsTest, ExportsTheFourEntryPointsOnly)
  {
    EXPECT_EQ((std::set<std::string>{"VelmoraPluginFinalize", "VelmoraPluginGetName", "VelmoraPluginGetVersion",
                                     "VelmoraPluginInitialize"}),
              ReadDefinedDynamicSymbols(ODBC_INDEX_PLUGIN_PATH));
  }


  TEST(PluginExportsTest, NamesItselfAndItsVersionBeforeInitialisation)
  {
    // The name and version are asked for without initialising the plugin; the last check confirms
    // that reading them did not do so.
    StandInHost host(ODBC_INDEX_PLUGIN_PATH);
    EXPECT_EQ("odbc-index", host.GetPluginName());
    EXPECT_EQ("1.0", host.GetPluginVersion());
    EXPECT_FALSE(host.IsInitialized());
  }
}
