#include "platform/win32/folder_browser.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstring>

namespace ww::platform::win32 {
namespace {

// The component library for this thread, apartment-threaded. Only a successful initialisation (S_OK, or
// S_FALSE when this thread already was in that mode) is balanced by an uninitialisation; a thread already in
// the multithreaded mode (RPC_E_CHANGED_MODE) is left as it was.
class ScopedApartment {
 public:
  ScopedApartment() {
    const HRESULT result = ::CoInitializeEx(/*pvReserved=*/nullptr, /*dwCoInit=*/COINIT_APARTMENTTHREADED);
    initialised_ = result == S_OK || result == S_FALSE;
  }
  ~ScopedApartment() {
    if (initialised_) ::CoUninitialize();
  }
  ScopedApartment(const ScopedApartment&) = delete;
  ScopedApartment& operator=(const ScopedApartment&) = delete;

 private:
  bool initialised_ = false;
};

// The shell's allocator, which owns the item lists the shell hands out. Should the shell not supply it, the
// lists are freed with the task allocator of the component library, the memory the shell allocates them from.
class ShellAllocator {
 public:
  ShellAllocator() {
    if (FAILED(::SHGetMalloc(/*ppMalloc=*/&malloc_))) malloc_ = nullptr;
  }
  ~ShellAllocator() {
    if (malloc_ != nullptr) malloc_->Release();
  }
  ShellAllocator(const ShellAllocator&) = delete;
  ShellAllocator& operator=(const ShellAllocator&) = delete;

  void Free(void* block) const {
    if (block == nullptr) return;
    if (malloc_ != nullptr) {
      malloc_->Free(block);
    } else {
      ::CoTaskMemFree(block);
    }
  }

 private:
  IMalloc* malloc_ = nullptr;
};

// One item list from the shell, freed with the allocator when it goes out of scope.
class ScopedItemList {
 public:
  explicit ScopedItemList(const ShellAllocator& allocator, LPITEMIDLIST list = nullptr)
      : allocator_(allocator), list_(list) {}
  ~ScopedItemList() { allocator_.Free(list_); }
  ScopedItemList(const ScopedItemList&) = delete;
  ScopedItemList& operator=(const ScopedItemList&) = delete;

  LPITEMIDLIST Get() const { return list_; }
  LPITEMIDLIST* Receive() { return &list_; }

 private:
  const ShellAllocator& allocator_;
  LPITEMIDLIST list_;
};

}  // namespace

HWND LiveOwnerOrNone(HWND owner) { return owner != nullptr && ::IsWindow(/*hWnd=*/owner) ? owner : nullptr; }

bool BrowseForFileSystemFolder(HWND owner, const char* title, char* path, uint32_t capacity) {
  owner = LiveOwnerOrNone(owner);
  // Declaration order is release order in reverse: item lists, then the allocator, then the apartment.
  ScopedApartment apartment;
  ShellAllocator allocator;

  ScopedItemList root(allocator);
  if (FAILED(::SHGetSpecialFolderLocation(/*hwnd=*/owner, /*csidl=*/CSIDL_DRIVES, /*ppidl=*/root.Receive()))) {
    // The browser then opens at its default root; a failed call may still have stored something.
    *root.Receive() = nullptr;
  }

  BROWSEINFOA info{};
  info.hwndOwner = owner;
  info.pidlRoot = root.Get();
  info.pszDisplayName = nullptr;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = nullptr;
  info.lParam = 0;

  ScopedItemList picked(allocator, ::SHBrowseForFolderA(/*lpbi=*/&info));
  if (picked.Get() == nullptr) return false;

  // The conversion writes MAX_PATH characters at most, and writes even when it fails: it gets a buffer of
  // its own, and the caller's buffer sees only a complete path that fits.
  char chosen[MAX_PATH + 1] = {};
  if (!::SHGetPathFromIDListA(/*pidl=*/picked.Get(), /*pszPath=*/chosen)) return false;
  const size_t length = std::strlen(chosen);
  if (length + 1 > capacity) return false;
  std::memcpy(path, chosen, length + 1);
  return true;
}

}  // namespace ww::platform::win32
