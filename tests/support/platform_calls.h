// Every call of platform::Platform, one row each, in the order of its declaration. The test platforms are
// made from this list: the `Call` of each call a rule can fail with its name, code and text (fault_rules.*),
// the forwarding platform (forwarding_platform.*) and the fake's fault prologue (fake_platform.*). A new
// platform call is its declaration, its two backends and one row here.
//
//   PLAIN(way, Result, Name, (parameters), (arguments))
//   FALLIBLE(way, Result, Name, (parameters), (arguments), code, text, facts, refusal)
//
// `way`: TARGET when the forwarding platform hands the call on as it is, OWN when it answers the call
// itself. A FALLIBLE call is one a fault rule can fail:
//   code     what its failure leaves for LastError() unless the rule names another (support/fault_rules.h)
//   text     how DescribeError puts that code
//   facts    what the rule's predicate sees of the call, an expression of the fake's (the CallFacts helpers of
//            support/fake_platform.h; what the fake records of every call, failed or not, it records there)
//   refusal  what the fake returns when a rule fails the call, `fault` being the code the failure reports
#pragma once

// Expands to one PLAIN or FALLIBLE invocation per row, so each user passes two macros of its own
// and keeps just the columns it needs. Parameter and argument lists stay parenthesised so that
// their commas don't split the row. `facts` and `refusal` are bare tokens that name the row's
// parameters and `fault`, so they compile only where those names are in scope. Row order doesn't
// set the codes: TruncateFile sits mid-list with offset 23, the highest in use, so a new row can
// take 24 without renumbering. A // comment inside would swallow the remaining rows, since the
// backslashes join the lines first.
#define WW_PLATFORM_CALLS(PLAIN, FALLIBLE)                                                                        \
  FALLIBLE(TARGET, uint32_t, GetCurrentDirectory, (char* buffer, uint32_t capacity), (buffer, capacity),          \
           kFirstCallCode + 0, "Injected fault: the current directory cannot be read", Seen(), 0u)                \
  PLAIN(TARGET, bool, IsLeadByte, (uint8_t byte), (byte))                                                         \
  FALLIBLE(TARGET, uint32_t, ReadProfileString,                                                                  \
           (const char* section, const char* key, const char* fallback, char* out, uint32_t capacity,            \
            const char* file),                                                                                   \
           (section, key, fallback, out, capacity, file), kFirstCallCode + 1,                                    \
           "Injected fault: the settings file cannot be read", Seen(file, key),                                  \
           CopyErrorText(fallback != nullptr ? fallback : "", out, capacity))                                    \
  FALLIBLE(TARGET, bool, WriteProfileString,                                                                     \
           (const char* section, const char* key, const char* value, const char* file),                          \
           (section, key, value, file), kFirstCallCode + 2, "Injected fault: the settings file cannot be written", \
           Seen(file, key), false)                                                                               \
  FALLIBLE(TARGET, int32_t, ShowMessageBox,                                                                      \
           (platform::WindowHandle owner, const char* text, const char* caption, uint32_t type),                 \
           (owner, text, caption, type), kFirstCallCode + 3, "Injected fault: the message box cannot be shown",   \
           Seen(nullptr, text), int32_t{0})                                                                      \
  FALLIBLE(TARGET, bool, BrowseForFolder,                                                                        \
           (platform::WindowHandle owner, const char* title, char* path, uint32_t capacity),                     \
           (owner, title, path, capacity), kFirstCallCode + 4, "Injected fault: the folder browser cannot be shown", \
           Seen(nullptr, title), false)                                                                          \
  FALLIBLE(TARGET, platform::CallResult, CreateFileForWriting, (const char* path, platform::Handle* file),        \
           (path, file), kInjectedCreateRefused, "Injected fault: the file cannot be created", Creating(path),    \
           Refused(fault, file))                                                                                  \
  FALLIBLE(TARGET, platform::CallResult, WriteFile,                                                              \
           (platform::Handle file, const void* data, uint32_t byteCount, uint32_t* written),                     \
           (file, data, byteCount, written), kInjectedWriteFailed, "Injected fault: the write failed",           \
           SeenFile(file, byteCount), Refused(fault, written))                                                    \
  FALLIBLE(TARGET, platform::CallResult, SeekToStart, (platform::Handle file), (file), kInjectedSeekFailed,       \
           "Injected fault: the file position cannot be moved", SeenFile(file), Refused(fault))                   \
  FALLIBLE(TARGET, platform::CallResult, SeekToEnd, (platform::Handle file), (file), kFirstCallCode + 8,          \
           "Injected fault: the file position cannot be moved to the end", SeenFile(file), Refused(fault))        \
  FALLIBLE(TARGET, platform::CallResult, GetFileSize, (platform::Handle file, uint32_t* size), (file, size),      \
           kInjectedSizeFailed, "Injected fault: the file size cannot be read", SeenFile(file), Refused(fault))   \
  FALLIBLE(TARGET, platform::CallResult, TruncateFile, (platform::Handle file, uint32_t length), (file, length),  \
           kFirstCallCode + 23, "Injected fault: the file cannot be cut short", SeenFile(file), Refused(fault))   \
  FALLIBLE(TARGET, platform::CallResult, CloseFile, (platform::Handle file), (file), kFirstCallCode + 10,         \
           "Injected fault: the file was closed with an error", SeenFile(file), CloseRefused(fault, file))        \
  FALLIBLE(TARGET, platform::CallResult, RemoveFile, (const char* path), (path), kFirstCallCode + 11,             \
           "Injected fault: the file cannot be removed", Seen(path), Refused(fault))                              \
  FALLIBLE(TARGET, platform::CallResult, AllocateMovable, (uint32_t byteCount, platform::Handle* block),          \
           (byteCount, block), kFirstCallCode + 12, "Injected fault: no memory for a movable block",             \
           Allocating(byteCount), Refused(fault, block))                                                          \
  FALLIBLE(TARGET, platform::CallResult, LockMovable, (platform::Handle block, void** data), (block, data),       \
           kFirstCallCode + 13, "Injected fault: the movable block cannot be locked", Seen(),                    \
           Refused(fault, data))                                                                                  \
  PLAIN(TARGET, int32_t, UnlockMovable, (platform::Handle block), (block))                                        \
  PLAIN(TARGET, void, FreeMovable, (platform::Handle block), (block))                                             \
  FALLIBLE(TARGET, void*, AllocateFixed, (uint32_t byteCount), (byteCount), kFirstCallCode + 14,                  \
           "Injected fault: no memory for a fixed block", Seen(nullptr, nullptr, byteCount), nullptr)            \
  PLAIN(TARGET, void, FreeFixed, (void* block), (block))                                                          \
  FALLIBLE(TARGET, bool, StartThread,                                                                            \
           (platform::ThreadRoutine routine, void* argument, uint32_t stackSize, platform::Handle* thread,       \
            uint32_t* threadId),                                                                                 \
           (routine, argument, stackSize, thread, threadId), kFirstCallCode + 15,                                \
           "Injected fault: the thread cannot be started", Starting(stackSize), false)                           \
  FALLIBLE(TARGET, platform::WaitResult, WaitForThread, (platform::Handle thread, uint32_t milliseconds),        \
           (thread, milliseconds), kFirstCallCode + 16, "Injected fault: the wait for the thread failed",        \
           Waiting(milliseconds), platform::WaitResult::kFailed)                                                 \
  PLAIN(TARGET, void, CloseThread, (platform::Handle thread), (thread))                                           \
  FALLIBLE(TARGET, platform::CallResult, PostThreadMessage,                                                      \
           (uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam),                             \
           (threadId, message, wParam, lParam), kFirstCallCode + 17,                                             \
           "Injected fault: the thread message cannot be posted", Posting(threadId, message, wParam, lParam),     \
           Refused(fault))                                                                                        \
  FALLIBLE(TARGET, bool, PeekThreadMessage, (platform::ThreadMessage* message), (message), kFirstCallCode + 18,   \
           "Injected fault: the message queue cannot be read", Seen(), false)                                    \
  PLAIN(TARGET, uint32_t, CurrentThreadId, (), ())                                                                \
  PLAIN(TARGET, void, Sleep, (uint32_t milliseconds), (milliseconds))                                             \
  PLAIN(TARGET, uint32_t, TickCount, (), ())                                                                      \
  FALLIBLE(TARGET, platform::Handle, CreateNamedMapping, (const char* name, uint32_t byteCount),                  \
           (name, byteCount), kFirstCallCode + 19, "Injected fault: the shared memory cannot be created",        \
           MappingNamed(name, byteCount), nullptr)                                                                    \
  FALLIBLE(TARGET, void*, MapView, (platform::Handle mapping), (mapping), kFirstCallCode + 20,                    \
           "Injected fault: the shared memory cannot be mapped", Seen(), nullptr)                                \
  PLAIN(TARGET, void, UnmapView, (void* view), (view))                                                            \
  PLAIN(TARGET, void, CloseMapping, (platform::Handle mapping), (mapping))                                        \
  FALLIBLE(TARGET, platform::Handle, CreateNamedEvent, (const char* name), (name), kFirstCallCode + 21,           \
           "Injected fault: the event cannot be created", Seen(nullptr, name), nullptr)                          \
  PLAIN(TARGET, void, CloseEvent, (platform::Handle event), (event))                                              \
  PLAIN(OWN, uint32_t, LastError, (), ())                                                                         \
  FALLIBLE(OWN, uint32_t, DescribeError, (uint32_t code, char* text, uint32_t capacity), (code, text, capacity), \
           kFirstCallCode + 22, "Injected fault: the error has no text", Seen(), NoText(text, capacity))         \
  PLAIN(TARGET, void, WriteDebugLine, (const char* line), (line))
