// The system's text for a Windows error code, as a user should read it: its inserts filled ("%1" is the
// file or library the call was about), its code beside it, its line break gone.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// "The system cannot find the file specified. (system error 2)"; `insert` stands for "%1" (empty: "it").
std::string SystemMessage(uint32_t code, const std::string& insert = std::string());

}  // namespace host
