// Windows: full paths from the system, and wine's own translation of Unix paths where it is present.
#include <windows.h>

#include <string>

#include "host_paths.h"

namespace corvane {
namespace {

using DosFileNameFn = WCHAR*(CDECL*)(const char* unixPath);

DosFileNameFn WineDosFileName() {
  HMODULE kernel = GetModuleHandleA(/*lpModuleName=*/"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<DosFileNameFn>(
      reinterpret_cast<void*>(GetProcAddress(/*hModule=*/kernel, /*lpProcName=*/"wine_get_dos_file_name")));
}

}  // namespace

bool RunningUnderWine() { return WineDosFileName() != nullptr; }

std::string HostPath(const std::string& argument) {
  DosFileNameFn toDos = WineDosFileName();
  if (argument.empty() || argument[0] != '/' || toDos == nullptr) return argument;
  WCHAR* wide = toDos(argument.c_str());
  if (wide == nullptr) return argument;
  std::string result;
  const int needed = WideCharToMultiByte(/*CodePage=*/CP_ACP, /*dwFlags=*/0, /*lpWideCharStr=*/wide,
                                         /*cchWideChar=*/-1, /*lpMultiByteStr=*/nullptr, /*cbMultiByte=*/0,
                                         /*lpDefaultChar=*/nullptr, /*lpUsedDefaultChar=*/nullptr);
  if (needed > 1) {
    result.resize(static_cast<size_t>(needed));
    WideCharToMultiByte(/*CodePage=*/CP_ACP, /*dwFlags=*/0, /*lpWideCharStr=*/wide, /*cchWideChar=*/-1,
                        /*lpMultiByteStr=*/&result[0], /*cbMultiByte=*/needed, /*lpDefaultChar=*/nullptr,
                        /*lpUsedDefaultChar=*/nullptr);
    result.resize(static_cast<size_t>(needed - 1));
  }
  HeapFree(/*hHeap=*/GetProcessHeap(), /*dwFlags=*/0, /*lpMem=*/wide);
  return result.empty() ? argument : result;
}

std::string PluginForm(const std::string& hostPath) {
  char buffer[MAX_PATH * 4];
  const DWORD length = GetFullPathNameA(/*lpFileName=*/hostPath.c_str(), /*nBufferLength=*/sizeof buffer,
                                        /*lpBuffer=*/buffer, /*lpFilePart=*/nullptr);
  std::string result = (length > 0 && length < sizeof buffer) ? std::string(buffer, length) : hostPath;
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

}  // namespace corvane
