#include "hostlib/system_message.h"

#include <windows.h>

#include <cctype>
#include <string>

namespace host {

std::string SystemMessage(uint32_t code, const std::string& insert) {
  char* text = nullptr;
  // Inserts are filled here rather than by the call: a message may name more of them than a caller knows
  // of, and the call would read arguments that were never passed.
  const DWORD length = ::FormatMessageA(
      /*dwFlags=*/FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      /*lpSource=*/nullptr, /*dwMessageId=*/code, /*dwLanguageId=*/0,
      /*lpBuffer=*/reinterpret_cast<LPSTR>(&text), /*nSize=*/0, /*Arguments=*/nullptr);
  std::string described = length != 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!described.empty() && std::isspace(static_cast<unsigned char>(described.back()))) described.pop_back();
  std::string message;
  for (size_t i = 0; i < described.size(); ++i) {
    if (described[i] == '%' && i + 1 < described.size() && described[i + 1] >= '1' && described[i + 1] <= '9') {
      message += described[i + 1] == '1' ? (insert.empty() ? std::string("it") : insert) : std::string("?");
      ++i;
      continue;
    }
    message += described[i];
  }
  const std::string number = "system error " + std::to_string(code);
  return message.empty() ? number : message + " (" + number + ")";
}

}  // namespace host
