// Paths as the player hands them around: the form this program opens, and the absolute '\' form that goes
// into the information block and the folder browser's answer. And what the host looks at on disk around a
// run: whether a folder can take recordings, the WAV files it holds, a scratch folder of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The path as this program opens it. Under wine a Unix path (one that starts with '/') is turned into the
// DOS path that wine itself would use for it; anywhere else the argument is kept as it is.
std::string HostPath(const std::string& argument);

// The absolute path with '\' separators, as a Windows player publishes it and as the plug-in expects it.
std::string PluginForm(const std::string& hostPath);

// A path in the plug-in's form as this program opens it (natively its '\' become '/' again).
std::string HostFormOf(const std::string& pluginPath);

// True when this Windows program runs under wine.
bool RunningUnderWine();

// Empty when `folder` exists, is a folder and takes a new file; otherwise why not ("does not exist",
// "is not a folder", "cannot be written: <the system's reason>"). Leaves nothing behind.
std::string FolderProblem(const std::string& folder);

// The system's text for the last failed call of this thread, with its code.
std::string LastSystemError();

struct FolderEntry {
  std::string name;
  uint64_t size = 0;
  int64_t modified = 0;  // in the system's own units; only compared with other values of the same folder
};

// The files of `folder` (not its folders). False when the folder cannot be listed. A recording need not end in
// ".wav": a name too long for the file system is cut by the plug-in.
bool ListFiles(const std::string& folder, std::vector<FolderEntry>* entries);

// Up to `most` bytes from the start of a file, and its length, for paths of any length.
bool ReadFileStart(const std::string& path, size_t most, std::vector<uint8_t>* bytes, uint64_t* size);

// `name` inside `folder`, with the separator of this program's paths.
std::string JoinPath(const std::string& folder, const std::string& name);

// The current directory, in this program's form.
std::string CurrentDirectory();
bool ChangeDirectory(const std::string& folder);

// A new empty folder of this program's own below the system's temporary folder; empty on failure, with the
// reason in `error`. RemoveScratchFolder deletes it with the files it holds (it has no subfolders).
std::string MakeScratchFolder(std::string* error);
void RemoveScratchFolder(const std::string& folder);

// A scratch folder entered as the current directory, left and removed again when it goes.
class ScratchDirectory {
 public:
  ScratchDirectory() = default;
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  bool Enter(std::string* error);
  const std::string& Folder() const { return folder_; }

 private:
  std::string previous_;
  std::string folder_;
};

// True when this program's console window was opened for it alone (a file dropped on the program in the
// Explorer), so it would close the moment the program ends.
bool ConsoleOpenedForThisProgram();
void WaitForKeyBeforeClosing();

}  // namespace corvane
