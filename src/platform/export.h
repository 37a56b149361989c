// Marks the library's exports; the one place above the backends that knows how each platform spells it.
#pragma once

#if defined(_WIN32)
#define WW_EXPORT extern "C" __declspec(dllexport)
#else
#define WW_EXPORT extern "C" __attribute__((visibility("default")))
#endif
