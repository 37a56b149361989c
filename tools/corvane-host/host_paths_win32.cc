// Windows: full paths from the system, and wine's own translation of Unix paths where it is present.
#include <windows.h>

#include <cstdio>
#include <string>

#include "host_paths.h"
#include "hostlib/system_message.h"

namespace corvane {
namespace {

// A path for the system's wide calls: the ANSI path converted, and past the short form's length given the
// prefix that lifts it (the ANSI calls stop at MAX_PATH).
std::wstring WidePath(const std::string& path) {
  std::wstring wide;
  const int needed = MultiByteToWideChar(/*CodePage=*/CP_ACP, /*dwFlags=*/0, /*lpMultiByteStr=*/path.c_str(),
                                         /*cbMultiByte=*/-1, /*lpWideCharStr=*/nullptr, /*cchWideChar=*/0);
  if (needed <= 1) return wide;
  wide.resize(static_cast<size_t>(needed));
  MultiByteToWideChar(/*CodePage=*/CP_ACP, /*dwFlags=*/0, /*lpMultiByteStr=*/path.c_str(), /*cbMultiByte=*/-1,
                      /*lpWideCharStr=*/&wide[0], /*cchWideChar=*/needed);
  wide.resize(static_cast<size_t>(needed - 1));
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.size() >= MAX_PATH - 12) {
    if (wide.size() > 2 && wide[1] == L':') return L"\\\\?\\" + wide;
    if (wide.compare(0, 2, L"\\\\") == 0 && wide.compare(0, 4, L"\\\\?\\") != 0) return L"\\\\?\\UNC" + wide.substr(1);
  }
  return wide;
}

std::string Narrow(const wchar_t* wide) {
  const int needed = WideCharToMultiByte(/*CodePage=*/CP_ACP, /*dwFlags=*/0, /*lpWideCharStr=*/wide,
                                         /*cchWideChar=*/-1, /*lpMultiByteStr=*/nullptr, /*cbMultiByte=*/0,
                                         /*lpDefaultChar=*/nullptr, /*lpUsedDefaultChar=*/nullptr);
  if (needed <= 1) return std::string();
  std::string result(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(/*CodePage=*/CP_ACP, /*dwFlags=*/0, /*lpWideCharStr=*/wide, /*cchWideChar=*/-1,
                      /*lpMultiByteStr=*/&result[0], /*cbMultiByte=*/needed, /*lpDefaultChar=*/nullptr,
                      /*lpUsedDefaultChar=*/nullptr);
  result.resize(static_cast<size_t>(needed - 1));
  return result;
}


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

namespace corvane {

std::string HostFormOf(const std::string& pluginPath) { return pluginPath; }

std::string LastSystemError() { return host::SystemMessage(GetLastError()); }

std::string FolderProblem(const std::string& folder) {
  const DWORD attributes = GetFileAttributesW(/*lpFileName=*/WidePath(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return "does not exist";
    return "cannot be reached: " + host::SystemMessage(code, folder);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return "is not a folder";
  // Asking the file system is the only sure answer: a folder's read-only flag means nothing to it, rights
  // and read-only drives do.
  const std::string probe = JoinPath(folder, ".corvane-host-probe-" + std::to_string(GetCurrentProcessId()));
  HANDLE file = CreateFileW(/*lpFileName=*/WidePath(probe).c_str(), /*dwDesiredAccess=*/GENERIC_WRITE,
                            /*dwShareMode=*/0,
                            /*lpSecurityAttributes=*/nullptr, /*dwCreationDisposition=*/CREATE_NEW,
                            /*dwFlagsAndAttributes=*/FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                            /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) return "cannot be written: " + host::SystemMessage(GetLastError(), probe);
  CloseHandle(/*hObject=*/file);
  return std::string();
}

bool ListFiles(const std::string& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(/*lpFileName=*/WidePath(JoinPath(folder, "*")).c_str(), /*lpFindFileData=*/&found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::string name = Narrow(found.cFileName);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    FolderEntry entry;
    entry.name = name;
    entry.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    entry.modified = static_cast<int64_t>((static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                                          found.ftLastWriteTime.dwLowDateTime);
    entries->push_back(entry);
  } while (FindNextFileW(/*hFindFile=*/search, /*lpFindFileData=*/&found));
  FindClose(/*hFindFile=*/search);
  return true;
}

bool ReadFileStart(const std::string& path, size_t most, std::vector<uint8_t>* bytes, uint64_t* size) {
  HANDLE file = CreateFileW(/*lpFileName=*/WidePath(path).c_str(), /*dwDesiredAccess=*/GENERIC_READ,
                            /*dwShareMode=*/FILE_SHARE_READ | FILE_SHARE_WRITE, /*lpSecurityAttributes=*/nullptr,
                            /*dwCreationDisposition=*/OPEN_EXISTING, /*dwFlagsAndAttributes=*/0,
                            /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length;
  bool ok = GetFileSizeEx(/*hFile=*/file, /*lpFileSize=*/&length) != 0;
  if (ok) {
    *size = static_cast<uint64_t>(length.QuadPart);
    bytes->resize(static_cast<size_t>(*size < most ? *size : most));
    DWORD read = 0;
    ok = bytes->empty() || ReadFile(/*hFile=*/file, /*lpBuffer=*/bytes->data(), /*nNumberOfBytesToRead=*/
                                    static_cast<DWORD>(bytes->size()), /*lpNumberOfBytesRead=*/&read,
                                    /*lpOverlapped=*/nullptr) != 0;
    bytes->resize(ok ? read : 0);
  }
  CloseHandle(/*hObject=*/file);
  return ok;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // Read by characters: in a double-byte code page the last byte of a folder named 表 is a '\\' too.
  bool separatorLast = false;
  for (size_t i = 0; i < folder.size(); ++i) {
    const bool lead = IsDBCSLeadByte(/*TestChar=*/static_cast<BYTE>(folder[i])) != 0 && i + 1 < folder.size();
    separatorLast = !lead && (folder[i] == '\\' || folder[i] == '/');
    if (lead) ++i;
  }
  if (folder.empty() || separatorLast) return folder + name;
  return folder + "\\" + name;
}

std::string CurrentDirectory() {
  char buffer[MAX_PATH * 4];
  const DWORD length = GetCurrentDirectoryA(/*nBufferLength=*/sizeof buffer, /*lpBuffer=*/buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string(".");
}

bool ChangeDirectory(const std::string& folder) {
  return SetCurrentDirectoryA(/*lpPathName=*/folder.c_str()) != 0;
}

std::string MakeScratchFolder(std::string* error) {
  char temp[MAX_PATH + 1];
  const DWORD length = GetTempPathA(/*nBufferLength=*/sizeof temp, /*lpBuffer=*/temp);
  if (length == 0 || length > sizeof temp) {
    *error = "cannot find the temporary folder: " + LastSystemError();
    return std::string();
  }
  const std::string base = JoinPath(std::string(temp, length), "corvane-host-" +
                                    std::to_string(GetCurrentProcessId()) + "-");
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string folder = base + std::to_string(GetTickCount() + attempt);
    if (CreateDirectoryA(/*lpPathName=*/folder.c_str(), /*lpSecurityAttributes=*/nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      *error = "cannot make a scratch folder: " + host::SystemMessage(GetLastError(), folder);
      return std::string();
    }
  }
  *error = "cannot make a scratch folder below " + std::string(temp, length);
  return std::string();
}

void RemoveScratchFolder(const std::string& folder) {
  if (folder.empty()) return;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(/*lpFileName=*/JoinPath(folder, "*").c_str(), /*lpFindFileData=*/&found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileA(/*lpFileName=*/JoinPath(folder, found.cFileName).c_str());
      }
    } while (FindNextFileA(/*hFindFile=*/search, /*lpFindFileData=*/&found));
    FindClose(/*hFindFile=*/search);
  }
  RemoveDirectoryA(/*lpPathName=*/folder.c_str());
}

bool ConsoleOpenedForThisProgram() {
  // A console that a drop on the program opened holds this process alone; one of a command prompt holds
  // the prompt too.
  DWORD processes[2];
  return GetConsoleProcessList(/*lpdwProcessList=*/processes, /*dwProcessCount=*/2) == 1;
}

void WaitForKeyBeforeClosing() {
  std::fputs("\nPress Enter to close this window.", stdout);
  std::fflush(stdout);
  char line[16];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return;
}

}  // namespace corvane
