// The built WaveWriter.dll as the player's loader sees the file: a 32-bit i386 library that exports
// CreateOutputInterface under its plain name and needs nothing but system libraries on a machine without our
// toolchain. Read from the file's own headers, so it checks what ships, not what the linker was told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hostlib/plugin_library.h"
#include "support/little_endian.h"

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The parts of a PE image this test needs, read with every offset checked against the file's size.
class PeFile {
 public:
  explicit PeFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // Reads the headers and the section table; false (and `error_`) when the file is not a PE image.
  bool ParseHeaders() {
    if (!Has(0, 0x40) || U16(0) != 0x5A4D) return Fail("no MZ header");
    peHeader_ = U32(0x3C);
    if (!Has(peHeader_, 24) || U32(peHeader_) != 0x00004550) return Fail("no PE signature");
    machine_ = U16(peHeader_ + 4);
    const uint32_t sectionCount = U16(peHeader_ + 6);
    const uint32_t optionalSize = U16(peHeader_ + 20);
    characteristics_ = U16(peHeader_ + 22);
    const uint32_t optional = peHeader_ + 24;
    if (!Has(optional, 2)) return Fail("no optional header");
    magic_ = U16(optional);
    // The PE32 layout: the data directories follow 96 bytes of fixed fields.
    if (magic_ != 0x10B || optionalSize < 96) return Fail("not a PE32 optional header");
    const uint32_t directoryCount = U32(optional + 92);
    for (uint32_t i = 0; i < directoryCount && i < 16 && 96 + 8 * (i + 1) <= optionalSize; ++i) {
      directories_.push_back({U32(optional + 96 + 8 * i), U32(optional + 100 + 8 * i)});
    }
    const uint32_t table = optional + optionalSize;
    if (!Has(table, sectionCount * 40)) return Fail("section table cut off");
    for (uint32_t i = 0; i < sectionCount; ++i) {
      const uint32_t at = table + 40 * i;
      sections_.push_back({U32(at + 12), std::max(U32(at + 8), U32(at + 16)), U32(at + 20), U32(at + 16)});
    }
    return true;
  }

  uint16_t Machine() const { return machine_; }
  uint16_t Magic() const { return magic_; }
  uint16_t Characteristics() const { return characteristics_; }
  const std::string& Error() const { return error_; }

  bool ExportedNames(std::vector<std::string>* names) {
    uint32_t directory = 0;
    if (!Directory(0, &directory)) return Fail("no export directory");
    if (!Has(directory, 40)) return Fail("export directory cut off");
    const uint32_t count = U32(directory + 24);
    uint32_t table = 0;
    if (!FileOffset(U32(directory + 32), &table) || !Has(table, 4 * count)) return Fail("export names cut off");
    for (uint32_t i = 0; i < count; ++i) {
      std::string name;
      if (!StringAt(U32(table + 4 * i), &name)) return Fail("export name cut off");
      names->push_back(name);
    }
    return true;
  }

  // Each imported library (lower case) with the names it is asked for; ordinals as "#<n>".
  bool Imports(std::map<std::string, std::set<std::string>>* imports) {
    uint32_t descriptor = 0;
    if (!Directory(1, &descriptor)) return Fail("no import directory");
    for (;; descriptor += 20) {
      if (!Has(descriptor, 20)) return Fail("import directory cut off");
      const uint32_t lookup = U32(descriptor) != 0 ? U32(descriptor) : U32(descriptor + 16);
      const uint32_t nameRva = U32(descriptor + 12);
      if (nameRva == 0 && lookup == 0) return true;
      std::string library;
      if (!StringAt(nameRva, &library)) return Fail("import library name cut off");
      std::set<std::string>& functions = (*imports)[Lower(library)];
      uint32_t entry = 0;
      if (!FileOffset(lookup, &entry)) return Fail("import lookup table outside the image");
      for (;; entry += 4) {
        if (!Has(entry, 4)) return Fail("import lookup table cut off");
        const uint32_t value = U32(entry);
        if (value == 0) break;
        if ((value & 0x80000000u) != 0) {
          functions.insert("#" + std::to_string(value & 0xFFFF));
          continue;
        }
        std::string function;
        // A hint of two bytes comes before the name.
        if (!StringAt(value + 2, &function)) return Fail("import name cut off");
        functions.insert(function);
      }
    }
  }

 private:
  struct Section {
    uint32_t address;
    uint32_t size;
    uint32_t rawOffset;
    uint32_t rawSize;
  };

  bool Fail(const std::string& why) {
    error_ = why;
    return false;
  }
  bool Has(uint64_t offset, uint64_t count) const { return offset + count <= bytes_.size(); }
  uint16_t U16(uint32_t at) const { return ww::test::Le16(bytes_, at); }
  uint32_t U32(uint32_t at) const { return ww::test::Le32(bytes_, at); }

  bool FileOffset(uint32_t rva, uint32_t* offset) const {
    for (const Section& section : sections_) {
      if (rva >= section.address && rva - section.address < section.size &&
          rva - section.address < section.rawSize) {
        *offset = section.rawOffset + (rva - section.address);
        return Has(*offset, 1);
      }
    }
    return false;
  }
  bool Directory(size_t index, uint32_t* offset) const {
    return index < directories_.size() && directories_[index].first != 0 &&
           FileOffset(directories_[index].first, offset);
  }
  bool StringAt(uint32_t rva, std::string* text) const {
    uint32_t at = 0;
    if (!FileOffset(rva, &at)) return false;
    const auto begin = bytes_.begin() + at;
    const auto end = std::find(begin, bytes_.end(), uint8_t{0});
    if (end == bytes_.end()) return false;
    text->assign(begin, end);
    return true;
  }

  std::vector<uint8_t> bytes_;
  std::string error_;
  uint32_t peHeader_ = 0;
  uint16_t machine_ = 0;
  uint16_t magic_ = 0;
  uint16_t characteristics_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> directories_;  // address, size
  std::vector<Section> sections_;
};

// The built library, read and parsed once for all the tests below (it is several megabytes with debug
// information, and each test program run under wine counts).
struct PluginImage {
  std::string path;
  std::string error;  // empty when the headers were read
  uint16_t machine = 0;
  uint16_t magic = 0;
  uint16_t characteristics = 0;
  bool exportsRead = false;
  std::string exportsError;
  std::vector<std::string> exports;
  bool importsRead = false;
  std::string importsError;
  std::map<std::string, std::set<std::string>> imports;
};

const PluginImage& Plugin() {
  static const PluginImage image = [] {
    PluginImage read;
    read.path = host::DefaultPluginPath();
    std::ifstream file(read.path, std::ios::binary);
    if (!file) {
      read.error = "cannot read " + read.path;
      return read;
    }
    PeFile pe(std::vector<uint8_t>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()});
    if (!pe.ParseHeaders()) {
      read.error = read.path + ": " + pe.Error();
      return read;
    }
    read.machine = pe.Machine();
    read.magic = pe.Magic();
    read.characteristics = pe.Characteristics();
    read.exportsRead = pe.ExportedNames(&read.exports);
    read.exportsError = pe.Error();
    read.importsRead = pe.Imports(&read.imports);
    read.importsError = pe.Error();
    return read;
  }();
  return image;
}

class PluginImageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Plugin().error, ""); }
};

TEST_F(PluginImageTest, IsA32BitI386Library) {
  EXPECT_EQ(Plugin().machine, 0x014C) << "IMAGE_FILE_MACHINE_I386";
  EXPECT_EQ(Plugin().magic, 0x010B) << "PE32";
  EXPECT_NE(Plugin().characteristics & 0x2000, 0) << "IMAGE_FILE_DLL";
}

TEST_F(PluginImageTest, ExportsCreateOutputInterfaceUnderItsPlainName) {
  ASSERT_TRUE(Plugin().exportsRead) << Plugin().exportsError;
  const std::vector<std::string>& names = Plugin().exports;
  // A decorated name ("_CreateOutputInterface", "CreateOutputInterface@4") is not found by the player.
  EXPECT_EQ(std::count(names.begin(), names.end(), "CreateOutputInterface"), 1)
      << ::testing::PrintToString(names);
}

bool IsSystemLibrary(const std::string& library) {
  static const std::set<std::string> kSystem = {"kernel32.dll", "user32.dll", "shell32.dll", "ole32.dll",
                                                "msvcrt.dll",   "advapi32.dll", "ntdll.dll"};
  // The universal C runtime comes as a set of forwarding libraries, one per area.
  return kSystem.count(library) != 0 || library.rfind("api-ms-win-crt-", 0) == 0;
}

TEST_F(PluginImageTest, ImportsOnlySystemLibraries) {
  ASSERT_TRUE(Plugin().importsRead) << Plugin().importsError;
  for (const auto& [library, functions] : Plugin().imports) {
    EXPECT_TRUE(IsSystemLibrary(library))
        << library << " is not on a player's machine: link it statically (imports "
        << ::testing::PrintToString(functions) << ")";
  }
}

// What the plug-in calls must come from where the system keeps it; this also proves the reading above
// saw the real import table, not an empty one.
struct ExpectedImport {
  const char* library;
  const char* function;
};

class PluginImportTest : public PluginImageTest, public ::testing::WithParamInterface<ExpectedImport> {};

TEST_P(PluginImportTest, SystemCallComesFromItsLibrary) {
  ASSERT_TRUE(Plugin().importsRead) << Plugin().importsError;
  const std::map<std::string, std::set<std::string>>& imports = Plugin().imports;
  const auto library = imports.find(GetParam().library);
  ASSERT_NE(library, imports.end()) << "libraries: " << ::testing::PrintToString(imports);
  EXPECT_EQ(library->second.count(GetParam().function), 1u) << ::testing::PrintToString(library->second);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PluginImportTest,
    ::testing::Values(ExpectedImport{"kernel32.dll", "CreateFileA"}, ExpectedImport{"kernel32.dll", "CreateThread"},
                      ExpectedImport{"kernel32.dll", "GlobalAlloc"},
                      ExpectedImport{"kernel32.dll", "CreateFileMappingA"},
                      ExpectedImport{"kernel32.dll", "GetPrivateProfileStringA"},
                      ExpectedImport{"kernel32.dll", "GetLastError"},
                      ExpectedImport{"kernel32.dll", "FormatMessageA"},
                      ExpectedImport{"kernel32.dll", "OutputDebugStringA"},
                      ExpectedImport{"kernel32.dll", "DeleteFileA"},
                      ExpectedImport{"kernel32.dll", "SetEndOfFile"},
                      ExpectedImport{"kernel32.dll", "GetFullPathNameW"},
                      ExpectedImport{"kernel32.dll", "AcquireSRWLockExclusive"},
                      ExpectedImport{"kernel32.dll", "SleepConditionVariableSRW"},
                      ExpectedImport{"kernel32.dll", "GetModuleHandleExA"},
                      ExpectedImport{"kernel32.dll", "FreeLibraryAndExitThread"},
                      ExpectedImport{"user32.dll", "MessageBoxA"}, ExpectedImport{"user32.dll", "PeekMessageA"},
                      ExpectedImport{"user32.dll", "PostThreadMessageA"},
                      ExpectedImport{"shell32.dll", "SHBrowseForFolderA"},
                      ExpectedImport{"shell32.dll", "SHGetPathFromIDListA"},
                      ExpectedImport{"ole32.dll", "CoUninitialize"}),
    [](const ::testing::TestParamInfo<ExpectedImport>& info) { return std::string(info.param.function); });

}  // namespace
