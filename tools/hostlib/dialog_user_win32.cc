// The scripted user on Windows: a watcher thread that looks for the dialogs of this process every 50 ms and
// answers each new one by pressing one of its buttons, as a person would. Dialogs are found by class
// ("#32770") and told apart by their controls: the folder browser has a tree view (nested inside a child
// window in the new dialog style) or the plug-in's title, a message box has the text control 0xFFFF.
#include <windows.h>
#include <shlobj.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hostlib/dialog_script.h"
#include "hostlib/dialog_user.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(50);
// How long a dialog may stay unrecognised, and how long an answered one may stay open, before the watcher
// backs out of it.
constexpr auto kUnknownDialogGrace = std::chrono::seconds(3);
constexpr auto kStuckDialogGrace = std::chrono::seconds(5);
constexpr auto kSelectionBound = std::chrono::seconds(3);
// Every message to a dialog is sent with a time-out, so a dialog thread that hangs cannot hang the watcher.
constexpr UINT kSendTimeoutMs = 5000;
constexpr int kMessageTextId = 0xFFFF;
// The static control of the folder browser that shows the title given to SHBrowseForFolderA.
constexpr int kBrowserTitleId = 0x3742;
constexpr char kFolderBrowserTitle[] = "Browse for Disk Writer folder";

std::string ClassOf(HWND window) {
  char name[64] = {};
  ::GetClassNameA(/*hWnd=*/window, /*lpClassName=*/name, /*nMaxCount=*/sizeof(name));
  return name;
}

std::string TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutA(/*hWnd=*/window, /*Msg=*/WM_GETTEXTLENGTH, /*wParam=*/0, /*lParam=*/0,
                             /*fuFlags=*/SMTO_ABORTIFHUNG, /*uTimeout=*/kSendTimeoutMs, /*lpdwResult=*/&length)) {
    return std::string();
  }
  std::vector<char> text(length + 1, '\0');
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutA(/*hWnd=*/window, /*Msg=*/WM_GETTEXT, /*wParam=*/text.size(),
                             /*lParam=*/reinterpret_cast<LPARAM>(text.data()), /*fuFlags=*/SMTO_ABORTIFHUNG,
                             /*uTimeout=*/kSendTimeoutMs, /*lpdwResult=*/&copied)) {
    return std::string();
  }
  return std::string(text.data(), copied < text.size() ? copied : text.size() - 1);
}

// A descendant of `parent` (at any depth) with control id `id`, or with class `className` when that is given.
struct ChildSearch {
  int id = 0;
  const char* className = nullptr;
  bool visibleOnly = false;
  HWND found = nullptr;
};

BOOL CALLBACK MatchChild(HWND child, LPARAM parameter) {
  ChildSearch* search = reinterpret_cast<ChildSearch*>(parameter);
  if (search->visibleOnly && !::IsWindowVisible(child)) return TRUE;
  const bool match = search->className != nullptr
                         ? ClassOf(child) == search->className
                         // Template ids are 16 bits; compare those alone, whatever the system widened them to.
                         : (::GetDlgCtrlID(child) & 0xFFFF) == (search->id & 0xFFFF);
  if (!match) return TRUE;
  search->found = child;
  return FALSE;
}

HWND FindChild(HWND parent, ChildSearch search) {
  ::EnumChildWindows(/*hWndParent=*/parent, /*lpEnumFunc=*/MatchChild,
                     /*lParam=*/reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND ChildWithId(HWND parent, int id, bool visibleOnly = false) {
  ChildSearch search;
  search.id = id;
  search.visibleOnly = visibleOnly;
  return FindChild(parent, search);
}

HWND ChildWithClass(HWND parent, const char* className) {
  ChildSearch search;
  search.className = className;
  return FindChild(parent, search);
}

// Presses the button `id` of `dialog` the way a click reaches the dialog: a WM_COMMAND with BN_CLICKED.
void PressButton(HWND dialog, int id) {
  ::PostMessageA(/*hWnd=*/dialog, /*Msg=*/WM_COMMAND, /*wParam=*/MAKEWPARAM(id, BN_CLICKED),
                 /*lParam=*/reinterpret_cast<LPARAM>(ChildWithId(dialog, id)));
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::CompareStringA(/*Locale=*/LOCALE_USER_DEFAULT, /*dwCmpFlags=*/NORM_IGNORECASE,
                                                  /*lpString1=*/a.c_str(), /*cchCount1=*/-1,
                                                  /*lpString2=*/b.c_str(), /*cchCount2=*/-1) == CSTR_EQUAL;
}

std::string CharUpperCopy(std::string text) {
  if (!text.empty()) ::CharUpperBuffA(/*lpsz=*/&text[0], /*cchLength=*/static_cast<DWORD>(text.size()));
  return text;
}

// A message to the tree of the folder browser; 0 when it was not answered in time.
LRESULT SendToTree(HWND tree, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutA(/*hWnd=*/tree, /*Msg=*/message, /*wParam=*/wParam, /*lParam=*/lParam,
                             /*fuFlags=*/SMTO_ABORTIFHUNG, /*uTimeout=*/kSendTimeoutMs, /*lpdwResult=*/&result)) {
    return 0;
  }
  return static_cast<LRESULT>(result);
}

HTREEITEM NextItem(HWND tree, HTREEITEM item, WPARAM relation) {
  return reinterpret_cast<HTREEITEM>(
      SendToTree(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

std::string ItemText(HWND tree, HTREEITEM item) {
  if (item == nullptr) return std::string();
  char text[MAX_PATH + 1] = {};
  TVITEMA request{};
  request.mask = TVIF_TEXT;
  request.hItem = item;
  request.pszText = text;
  request.cchTextMax = sizeof(text) - 1;
  SendToTree(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&request));
  return text;
}

// The text of the folder browser's selected tree item (the folder's display name).
std::string SelectedItemText(HWND dialog) {
  const HWND tree = ChildWithClass(dialog, "SysTreeView32");
  if (tree == nullptr) return std::string();
  return ItemText(tree, NextItem(tree, nullptr, TVGN_CARET));
}

// Whether a tree item shows the drive `drive` ("C:"): the system names drives "C:\" or "Label (C:)".
bool ShowsDrive(const std::string& text, const std::string& drive) {
  const std::string upper = CharUpperCopy(text);
  const std::string wanted = CharUpperCopy(drive);
  return upper.rfind(wanted, 0) == 0 || upper.find("(" + wanted + ")") != std::string::npos;
}

// The child of `parent` whose text matches `component`, after expanding `parent` (which has the browser
// list the folder's contents as it finds them now).
HTREEITEM ChildItemNamed(HWND tree, HTREEITEM parent, const std::string& component, bool isDrive) {
  SendToTree(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
  for (HTREEITEM child = NextItem(tree, parent, TVGN_CHILD); child != nullptr;
       child = NextItem(tree, child, TVGN_NEXT)) {
    const std::string text = ItemText(tree, child);
    if (isDrive ? ShowsDrive(text, component) : SameText(text, component)) return child;
  }
  return nullptr;
}

// Selects `folder` by opening the tree one level at a time, as a person clicks through it.
bool SelectThroughTree(HWND dialog, const std::string& folder) {
  const HWND tree = ChildWithClass(dialog, "SysTreeView32");
  if (tree == nullptr) return false;
  std::vector<std::string> components;
  for (size_t begin = 0; begin <= folder.size();) {
    const size_t end = std::min(folder.find('\\', begin), folder.size());
    if (end > begin) components.push_back(folder.substr(begin, end - begin));
    begin = end + 1;
  }
  if (components.empty()) return false;
  // The root is the computer itself (the drives folder) or something above it: find the drive below it.
  HTREEITEM item = NextItem(tree, nullptr, TVGN_ROOT);
  for (int depth = 0; item != nullptr && !ShowsDrive(ItemText(tree, item), components[0]) && depth < 3; ++depth) {
    HTREEITEM drive = ChildItemNamed(tree, item, components[0], /*isDrive=*/true);
    item = drive != nullptr ? drive : NextItem(tree, item, TVGN_CHILD);
  }
  if (item == nullptr || !ShowsDrive(ItemText(tree, item), components[0])) return false;
  for (size_t i = 1; i < components.size() && item != nullptr; ++i) {
    item = ChildItemNamed(tree, item, components[i], /*isDrive=*/false);
  }
  if (item == nullptr) return false;
  SendToTree(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  SendToTree(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
  return true;
}

// Selects `folder` in the browser and waits, within a bound, until the tree shows it selected. The shell's
// own selection by path does not always find a folder made a moment ago; opening the tree level by level
// does. Should it never be selected, OK is pressed all the same and the test sees the wrong answer.
void SelectFolder(HWND dialog, const std::string& folder) {
  const size_t cut = folder.find_last_of('\\');
  const bool isRoot = folder.size() <= 3;
  const std::string name = cut == std::string::npos ? folder : folder.substr(cut + 1);
  const auto selected = [&] {
    // A drive's display name is the system's to choose; its OK button is enabled once a drive is selected.
    const HWND ok = ChildWithId(dialog, IDOK);
    return isRoot ? ok != nullptr && ::IsWindowEnabled(ok) : SameText(SelectedItemText(dialog), name);
  };
  const Clock::time_point deadline = Clock::now() + kSelectionBound;
  for (int attempt = 0;; ++attempt) {
    if (attempt % 2 == 0) {
      DWORD_PTR ignored = 0;
      ::SendMessageTimeoutA(/*hWnd=*/dialog, /*Msg=*/BFFM_SETSELECTIONA, /*wParam=*/TRUE,
                            /*lParam=*/reinterpret_cast<LPARAM>(folder.c_str()), /*fuFlags=*/SMTO_ABORTIFHUNG,
                            /*uTimeout=*/kSendTimeoutMs, /*lpdwResult=*/&ignored);
    } else {
      SelectThroughTree(dialog, folder);
    }
    if (selected() || Clock::now() >= deadline) return;
    std::this_thread::sleep_for(kPollInterval);
  }
}

struct TopLevelSearch {
  DWORD process = 0;
  std::vector<HWND> dialogs;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM parameter) {
  TopLevelSearch* search = reinterpret_cast<TopLevelSearch*>(parameter);
  DWORD process = 0;
  ::GetWindowThreadProcessId(/*hWnd=*/window, /*lpdwProcessId=*/&process);
  if (process == search->process && ::IsWindowVisible(window) && ClassOf(window) == "#32770") {
    search->dialogs.push_back(window);
  }
  return TRUE;
}

std::vector<HWND> VisibleDialogsOfThisProcess() {
  TopLevelSearch search;
  search.process = ::GetCurrentProcessId();
  ::EnumWindows(/*lpEnumFunc=*/CollectDialog, /*lParam=*/reinterpret_cast<LPARAM>(&search));
  return search.dialogs;
}

}  // namespace

struct DialogUser::Impl {
  explicit Impl(DialogScript& script) : script(script) {}

  DialogScript& script;
  // Tells the watcher to stop.
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;

  // The watcher's own view of the dialogs now on screen, touched by the watcher thread alone. A handle leaves
  // it when its window is gone, so a later window that happens to get the same handle is treated as new.
  struct Tracked {
    Clock::time_point firstSeen{};
    bool answered = false;
    Clock::time_point answeredAt{};
    int escalations = 0;
  };
  std::map<HWND, Tracked> tracked;
  std::thread watcher;

  void Watch() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
      lock.unlock();
      Poll();
      lock.lock();
      changed.wait_for(lock, kPollInterval, [this] { return stopping; });
    }
  }

  void Poll() {
    const std::vector<HWND> dialogs = VisibleDialogsOfThisProcess();
    const std::set<HWND> present(dialogs.begin(), dialogs.end());
    for (auto it = tracked.begin(); it != tracked.end();) {
      it = present.count(it->first) != 0 ? std::next(it) : tracked.erase(it);
    }
    const Clock::time_point now = Clock::now();
    for (HWND dialog : dialogs) {
      Tracked& state = tracked.emplace(dialog, Tracked{now, false, {}, 0}).first->second;
      if (!state.answered) {
        // A dialog that is neither kind may still be building; one that stays unknown would block the call
        // that showed it forever, so it is closed and recorded as an unscripted box.
        const bool giveUp = now - state.firstSeen > kUnknownDialogGrace;
        if (Respond(dialog, giveUp, now - state.firstSeen)) {
          state.answered = true;
          state.answeredAt = now;
        }
      } else if (now - state.answeredAt > kStuckDialogGrace * (state.escalations + 1)) {
        // Still there after its button was pressed (a choice the dialog refused, say): back out of it, first
        // with Cancel and then by closing the window, so the call that showed it returns and its test fails.
        if (state.escalations == 0) {
          PressButton(dialog, IDCANCEL);
        } else {
          ::PostMessageA(/*hWnd=*/dialog, /*Msg=*/WM_CLOSE, /*wParam=*/0, /*lParam=*/0);
        }
        ++state.escalations;
      }
    }
  }

  static bool IsFolderBrowser(HWND dialog) {
    if (ChildWithClass(dialog, "SysTreeView32") != nullptr) return true;
    const HWND title = ChildWithId(dialog, kBrowserTitleId);
    return title != nullptr && TextOf(title) == kFolderBrowserTitle;
  }

  // Answers `dialog` if it is one of ours; false leaves it for the next look (it may still be building),
  // unless `closeUnknown` says to close it whatever it is.
  bool Respond(HWND dialog, bool closeUnknown, Clock::duration shownFor) {
    SeenDialog dialogSeen;
    if (IsFolderBrowser(dialog)) {
      dialogSeen.kind = SeenDialog::Kind::kFolderBrowser;
      const HWND title = ChildWithId(dialog, kBrowserTitleId);
      if (title != nullptr) dialogSeen.text = TextOf(title);
    } else if (HWND text = ChildWithId(dialog, kMessageTextId); text != nullptr) {
      dialogSeen.kind = SeenDialog::Kind::kMessageBox;
      dialogSeen.text = TextOf(text);
    } else if (!closeUnknown) {
      return false;
    } else {
      dialogSeen.kind = SeenDialog::Kind::kMessageBox;
      dialogSeen.caption = TextOf(dialog);
      dialogSeen.hasCancel = ChildWithId(dialog, IDCANCEL, /*visibleOnly=*/true) != nullptr;
      dialogSeen.scripted = false;
      if (dialogSeen.hasCancel) {
        PressButton(dialog, IDCANCEL);
      } else {
        ::PostMessageA(/*hWnd=*/dialog, /*Msg=*/WM_CLOSE, /*wParam=*/0, /*lParam=*/0);
      }
      script.Record(dialogSeen);
      return true;
    }
    // An answer meant to come late leaves the box up until then.
    if (shownFor < std::chrono::milliseconds(script.NextDelayMs(dialogSeen.kind))) return false;
    dialogSeen.caption = TextOf(dialog);
    dialogSeen.hasCancel = ChildWithId(dialog, IDCANCEL, /*visibleOnly=*/true) != nullptr;

    ScriptedAnswer answer;
    dialogSeen.scripted = script.Take(dialogSeen.kind, &answer);

    if (dialogSeen.kind == SeenDialog::Kind::kMessageBox) {
      int button = dialogSeen.scripted ? answer.button : IDCANCEL;
      // A box with OK alone answers Cancel (and Escape) with OK; press the button it has.
      if (button == IDCANCEL && !dialogSeen.hasCancel) button = IDOK;
      PressButton(dialog, button);
    } else if (dialogSeen.scripted && answer.choose) {
      SelectFolder(dialog, answer.folder);
      PressButton(dialog, IDOK);
    } else {
      PressButton(dialog, dialogSeen.hasCancel ? IDCANCEL : IDOK);
    }
    script.Record(dialogSeen);
    return true;
  }
};

DialogUser::DialogUser(HookInstaller /*installer*/)
    : script_(std::make_unique<DialogScript>()), impl_(std::make_unique<Impl>(*script_)) {
  impl_->watcher = std::thread([impl = impl_.get()] { impl->Watch(); });
}

DialogUser::~DialogUser() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->watcher.join();
}

void DialogUser::ChooseFolder(const std::string& path) {
  std::string folder = path;
  // The browser takes a folder without its trailing separator; a drive root keeps its own ("C:\").
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  script_->ChooseFolder(std::move(folder));
}

}  // namespace host
