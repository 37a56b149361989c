// The library's load and unload entry. Nothing is set up per process or per thread: every resource belongs
// to a WaveWriter object, so there is nothing to do here and every reason reports success.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) { return TRUE; }
