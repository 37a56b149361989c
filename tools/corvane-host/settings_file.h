// The plug-in's settings file as the host sees it from outside: which folder "WaveWriter.ini" in a current
// directory names, read the way the system reads a profile string (section and key in any case, blanks
// around the value and one pair of quotes around it dropped).
#pragma once

#include <string>

namespace corvane {

inline constexpr char kSettingsFileName[] = "WaveWriter.ini";

// The "TargetDirectory" of section "WaveWriterOutput" in `iniPath`; empty when the file, the section or the
// key is missing or the value is empty.
std::string ReadTargetDirectory(const std::string& iniPath);

// `directory` (in the plug-in's form) as the plug-in resolves it from `currentDirectory` (this program's
// form): a relative one lies below the current directory. Returned in this program's form.
std::string ResolveTargetDirectory(const std::string& directory, const std::string& currentDirectory);

}  // namespace corvane
