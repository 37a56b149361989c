// The version resource through the system's own reader (version.dll), the one Explorer's properties use.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "version_reader.h"

namespace ww::release {

bool VersionResource::Supported() { return true; }

// Clears the previous result first, so a failed load never leaves an older file's numbers or texts
// behind. The whole resource is copied into data_, which Text() queries later.
bool VersionResource::Load(const std::string& path, std::string* why) {
  data_.clear();
  translations_.clear();
  fixed_ = FixedVersion{};

  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(/*lptstrFilename=*/path.c_str(), /*lpdwHandle=*/&ignored);
  // Zero covers both a missing file and one without the resource; the error number in *why tells
  // them apart.
  if (size == 0) {
    *why = path + " has no version resource (error " + std::to_string(::GetLastError()) + ")";
    return false;
  }
  data_.resize(size);
  if (!::GetFileVersionInfoA(/*lptstrFilename=*/path.c_str(), /*dwHandle=*/0, /*dwLen=*/size,
                             /*lpData=*/data_.data())) {
    *why = "GetFileVersionInfoA failed on " + path + " (error " + std::to_string(::GetLastError()) + ")";
    return false;
  }

  // VerQueryValueA points value into data_ rather than allocating, so nothing is freed and data_
  // must not be resized while value is in use.
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueA(/*pBlock=*/data_.data(), /*lpSubBlock=*/"\\", /*lplpBuffer=*/&value, /*puLen=*/&length) ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    *why = path + ": the version resource has no fixed part";
    return false;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  fixed_.signature = fixed->dwSignature;
  fixed_.fileVersionMs = fixed->dwFileVersionMS;
  fixed_.fileVersionLs = fixed->dwFileVersionLS;
  fixed_.productVersionMs = fixed->dwProductVersionMS;
  fixed_.productVersionLs = fixed->dwProductVersionLS;
  fixed_.fileType = fixed->dwFileType;

  // A missing translation table does not fail the load: the numbers stay usable, and Text()
  // returns false.
  if (::VerQueryValueA(/*pBlock=*/data_.data(), /*lpSubBlock=*/"\\VarFileInfo\\Translation", /*lplpBuffer=*/&value,
                       /*puLen=*/&length)) {
    const auto* words = static_cast<const WORD*>(value);
    // length is in bytes and each pair takes two words: 8 bytes give 4 words and two pairs, while
    // 6 bytes give one pair and the odd word is skipped.
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) translations_.push_back({words[i], words[i + 1]});
  }
  return true;
}

bool VersionResource::Text(const std::string& name, std::string* text) const {
  if (data_.empty() || translations_.empty()) return false;
  char block[64];
  // The block name needs zero-padded hex: language 0x0409 with code page 0x04b0 gives
  // \StringFileInfo\040904b0\.
  std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translations_[0].language,
                translations_[0].codePage);
  const std::string query = block + name;
  void* value = nullptr;
  UINT length = 0;
  // VerQueryValueA wants a writable block: it converts the stored texts to ANSI inside it.
  if (!::VerQueryValueA(/*pBlock=*/const_cast<char*>(data_.data()), /*lpSubBlock=*/query.c_str(),
                        /*lplpBuffer=*/&value, /*puLen=*/&length)) {
    return false;
  }
  const char* chars = static_cast<const char*>(value);
  *text = std::string(chars, strnlen(chars, length));
  return true;
}

std::string OwnProgramPath() {
  char buffer[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(/*hModule=*/nullptr, /*lpFilename=*/buffer, /*nSize=*/MAX_PATH);
  // A path that does not fit is cut and reported as MAX_PATH, so that length yields an empty
  // string, as a failure does.
  return std::string(buffer, length < MAX_PATH ? length : 0);
}

std::string PluginLibraryPath() {
  char named[MAX_PATH];
  const DWORD length = ::GetEnvironmentVariableA(/*lpName=*/"WAVEWRITER_DLL", /*lpBuffer=*/named, /*nSize=*/MAX_PATH);
  if (length > 0 && length < MAX_PATH) return std::string(named, length);
  std::string path = OwnProgramPath();
  // Keeps the last separator: C:\out\tests.exe becomes C:\out\. Without a separator, npos + 1
  // wraps to 0 and the whole path goes, leaving the bare library name.
  path.erase(path.find_last_of("\\/") + 1);
  return path + "WaveWriter.dll";
}

}  // namespace ww::release
