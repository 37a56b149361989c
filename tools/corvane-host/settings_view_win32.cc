// Windows: the player's settings dialog as a real top-level window. The page's fixed texts become static
// controls and its field a clickable static (a click reaches the window as STN_CLICKED); a Close button ends
// the page. Coordinates of the page are taken as pixels inside the window's client area.
#include <windows.h>

#include <cstdio>
#include <string>

#include "settings_view.h"

namespace corvane {
namespace {

constexpr char kWindowClass[] = "CorvaneHostSettings";
constexpr char kWindowTitle[] = "Corvane settings - Output";
// Child window ids: the page's control id plus this base (0 and 0xFFFF mean other things to dialogs).
constexpr int kControlIdBase = 1000;
constexpr int kCloseButtonId = 2;
constexpr UINT kScriptStep = WM_APP + 1;

struct WindowData {
  PageState* state = nullptr;
  bool interactive = true;
  bool click = false;
  bool clicked = false;
  bool closed = false;
};

WindowData* DataOf(HWND window) {
  return reinterpret_cast<WindowData*>(::GetWindowLongPtrA(/*hWnd=*/window, /*nIndex=*/GWLP_USERDATA));
}

// The page's field, the control a scripted user clicks.
const host::RawConfigControl* FieldOf(const PageState& state) {
  for (uint32_t i = 0; i < state.page->controlCount; ++i) {
    if (state.page->controls[i].kind == host::kControlField) return &state.page->controls[i];
  }
  return nullptr;
}

void ClosePage(HWND window, WindowData& data) {
  if (data.closed) return;
  data.closed = true;
  SendPageEvent(*data.state, host::kPageEventClosing, reinterpret_cast<uintptr_t>(data.state->page));
  data.state->page = nullptr;
  ::DestroyWindow(/*hWnd=*/window);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowData* data = DataOf(window);
  switch (message) {
    case WM_COMMAND: {
      if (data == nullptr || data->closed) break;
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if (id == kCloseButtonId && code == BN_CLICKED) {
        ClosePage(window, *data);
        return 0;
      }
      if (id >= kControlIdBase && code == STN_CLICKED) {
        SendPageEvent(*data->state, host::kPageEventCommand, static_cast<uintptr_t>(id - kControlIdBase));
        // The next scripted step waits until the click (and the folder browser it ran) is over.
        if (!data->interactive) ::PostMessageA(/*hWnd=*/window, /*Msg=*/kScriptStep, /*wParam=*/0, /*lParam=*/0);
        return 0;
      }
      break;
    }
    case kScriptStep: {
      if (data == nullptr || data->closed) return 0;
      const host::RawConfigControl* field = FieldOf(*data->state);
      if (data->click && !data->clicked && field != nullptr) {
        data->clicked = true;
        const int childId = kControlIdBase + static_cast<int>(field->id);
        // A click as the field sends it.
        ::PostMessageA(/*hWnd=*/window, /*Msg=*/WM_COMMAND, /*wParam=*/MAKEWPARAM(childId, STN_CLICKED),
                       /*lParam=*/reinterpret_cast<LPARAM>(::GetDlgItem(/*hDlg=*/window, /*nIDDlgItem=*/childId)));
      } else {
        ClosePage(window, *data);
      }
      return 0;
    }
    case WM_CLOSE:
      if (data != nullptr) ClosePage(window, *data);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(/*nExitCode=*/0);
      return 0;
    default: break;
  }
  return ::DefWindowProcA(/*hWnd=*/window, /*Msg=*/message, /*wParam=*/wParam, /*lParam=*/lParam);
}

}  // namespace

SettingsView::SettingsView() = default;

SettingsView::~SettingsView() {
  if (window_ != nullptr && ::IsWindow(/*hWnd=*/static_cast<HWND>(window_))) {
    ::DestroyWindow(/*hWnd=*/static_cast<HWND>(window_));
  }
}

bool SettingsView::Create(std::string* error) {
  HINSTANCE instance = ::GetModuleHandleA(/*lpModuleName=*/nullptr);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorA(/*hInstance=*/nullptr, /*lpCursorName=*/IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  if (::RegisterClassA(/*lpWndClass=*/&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    *error = "cannot register the settings window class (error " + std::to_string(::GetLastError()) + ")";
    return false;
  }
  RECT frame{0, 0, 320, 150};
  ::AdjustWindowRect(/*lpRect=*/&frame, /*dwStyle=*/WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, /*bMenu=*/FALSE);
  HWND window = ::CreateWindowExA(
      /*dwExStyle=*/WS_EX_DLGMODALFRAME, /*lpClassName=*/kWindowClass, /*lpWindowName=*/kWindowTitle,
      /*dwStyle=*/WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, /*X=*/CW_USEDEFAULT, /*Y=*/CW_USEDEFAULT,
      /*nWidth=*/frame.right - frame.left, /*nHeight=*/frame.bottom - frame.top, /*hWndParent=*/nullptr,
      /*hMenu=*/nullptr, /*hInstance=*/instance, /*lpParam=*/nullptr);
  if (window == nullptr) {
    *error = "cannot create the settings window (error " + std::to_string(::GetLastError()) +
             "; is there a display?)";
    return false;
  }
  window_ = window;
  return true;
}

void* SettingsView::OwnerWindow() const { return window_; }

bool SettingsView::Run(PageState& state, bool interactive, bool click, std::string* error) {
  HWND window = static_cast<HWND>(window_);
  HINSTANCE instance = ::GetModuleHandleA(/*lpModuleName=*/nullptr);
  HFONT font = static_cast<HFONT>(::GetStockObject(/*i=*/DEFAULT_GUI_FONT));
  for (uint32_t i = 0; i < state.page->controlCount; ++i) {
    const host::RawConfigControl& control = state.page->controls[i];
    DWORD style = WS_CHILD | WS_VISIBLE | SS_LEFT;
    if (control.kind == host::kControlField) style |= SS_NOTIFY | SS_SUNKEN | SS_PATHELLIPSIS;
    HWND child = ::CreateWindowExA(
        /*dwExStyle=*/0, /*lpClassName=*/"STATIC", /*lpWindowName=*/control.text != nullptr ? control.text : "",
        /*dwStyle=*/style, /*X=*/static_cast<int>(control.left), /*Y=*/static_cast<int>(control.top),
        /*nWidth=*/static_cast<int>(control.width), /*nHeight=*/static_cast<int>(control.height),
        /*hWndParent=*/window, /*hMenu=*/reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlIdBase + control.id)),
        /*hInstance=*/instance, /*lpParam=*/nullptr);
    if (child == nullptr) {
      *error = "cannot create the window of control " + std::to_string(control.id);
      // The page is still the plug-in's to free.
      SendPageEvent(state, host::kPageEventClosing, reinterpret_cast<uintptr_t>(state.page));
      state.page = nullptr;
      return false;
    }
    ::SendMessageA(/*hWnd=*/child, /*Msg=*/WM_SETFONT, /*wParam=*/reinterpret_cast<WPARAM>(font), /*lParam=*/TRUE);
  }
  HWND close = ::CreateWindowExA(
      /*dwExStyle=*/0, /*lpClassName=*/"BUTTON", /*lpWindowName=*/"Close",
      /*dwStyle=*/WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, /*X=*/230, /*Y=*/115, /*nWidth=*/75,
      /*nHeight=*/25, /*hWndParent=*/window, /*hMenu=*/reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCloseButtonId)),
      /*hInstance=*/instance, /*lpParam=*/nullptr);
  if (close != nullptr) {
    ::SendMessageA(/*hWnd=*/close, /*Msg=*/WM_SETFONT, /*wParam=*/reinterpret_cast<WPARAM>(font), /*lParam=*/TRUE);
  }

  WindowData data;
  data.state = &state;
  data.interactive = interactive;
  data.click = click;
  state.viewData = window;
  ::SetWindowLongPtrA(/*hWnd=*/window, /*nIndex=*/GWLP_USERDATA, /*dwNewLong=*/reinterpret_cast<LONG_PTR>(&data));
  ::ShowWindow(/*hWnd=*/window, /*nCmdShow=*/SW_SHOWNORMAL);
  ::UpdateWindow(/*hWnd=*/window);
  SendPageEvent(state, host::kPageEventOpened, 0);
  if (!interactive) ::PostMessageA(/*hWnd=*/window, /*Msg=*/kScriptStep, /*wParam=*/0, /*lParam=*/0);

  MSG message;
  while (::GetMessageA(/*lpMsg=*/&message, /*hWnd=*/nullptr, /*wMsgFilterMin=*/0, /*wMsgFilterMax=*/0) > 0) {
    ::TranslateMessage(/*lpMsg=*/&message);
    ::DispatchMessageA(/*lpMsg=*/&message);
  }
  // The window is gone; nothing may reach `data` any more.
  window_ = nullptr;
  state.viewData = nullptr;
  return true;
}

void SettingsView::TextChanged(PageState& state, uint32_t id) {
  HWND window = static_cast<HWND>(state.viewData);
  if (window == nullptr) return;
  HWND child = ::GetDlgItem(/*hDlg=*/window, /*nIDDlgItem=*/kControlIdBase + static_cast<int>(id));
  if (child == nullptr) return;
  ::SetWindowTextA(/*hWnd=*/child, /*lpString=*/state.texts[id].c_str());
  // What the window itself now shows, read back the way any other program would read it.
  char shown[2048] = {};
  ::GetWindowTextA(/*hWnd=*/child, /*lpString=*/shown, /*nMaxCount=*/sizeof shown);
  std::printf("  window of control %u shows \"%s\"\n", static_cast<unsigned>(id), shown);
  std::fflush(stdout);
}

}  // namespace corvane
