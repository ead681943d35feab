// The program's shell: WinMain and its message loop, the main window, the
// panel and its command dispatch, and the Open command.
#include "../drelko.h"
#include "../plan/history.h"
#include "drops.h"
#include "panel_layout.h"
#include "plan_window.h"
#include "status.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

static HINSTANCE hInst1 = nullptr;

char DefWadPath[PATH_BUF];
static char temp[PATH_BUF];
char LastWad[PATH_BUF];
// The WAD named on the command line, listed once the panel is up.
static char StartWad[PATH_BUF];

static const char szProgName[] = "Drelko";
static const int kMinWidth = 640, kMinHeight = 480;

static DialogProcPtr fpfnMainChild = nullptr;
static DialogProcPtr fpfnStringWindow = nullptr;
static DialogProcPtr fpfnString2Window = nullptr;
static DialogProcPtr fpfnBWWindow = nullptr;

static const char StartupNotice[] =
    "Drelko Version " DRELKO_VERSION "\n\n"
    "Please read the documentation file that comes with Drelko (README.md) before you use it.";

// The open dialog starts in the working directory: this platform has no C:\.
static void SetDefaultWadPath()
{
    std::string dir;
    if (char *cwd = getcwd(nullptr, 0)) {
        dir = cwd;
        std::free(cwd);
    }
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    if (dir.size() >= sizeof DefWadPath)
        dir = "/";
    std::memcpy(DefWadPath, dir.c_str(), dir.size() + 1);
}

void ResetProgramState()
{
    DetachPlanHistory();
    ClearInputRoot();
    ClearOutputRoot();
    ClearOutputRoot1();
    while (wroot) // clearing closes any stream still open
        ClearWadNames();
    std::memset(temp, 0, sizeof temp);
    std::memset(LastWad, 0, sizeof LastWad);
    std::memset(StartWad, 0, sizeof StartWad);
    SetDefaultWadPath();
    Main = MCHandle = BWHandle = nullptr;
    hInst1 = nullptr;
    hcurSave = nullptr;
}

// Steps up to the message loop: copy buffer, class, window, and the posted
// start-up command. Returns 0 when the loop may run, else WinMain's result.
static int StartInstance(HINSTANCE hInstance, HINSTANCE hPrevInstance, int cmdShow, bool *ok)
{
    *ok = false;
    if (!CopyBuf) // allocated once per process
        CopyBuf = static_cast<unsigned char *>(std::calloc(COPY_BUF_SIZE, 1));
    if (!CopyBuf) {
        AbortMsg("Unable to open WAD copy buffers!");
        return 10;
    }
    if (!DefWadPath[0])
        SetDefaultWadPath();

    if (!hPrevInstance) {
        WNDCLASS wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = WNDPROC;
        wc.hInstance = hInstance;
        wc.hIcon = nullptr;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = GetStockObject(GRAY_BRUSH);
        wc.lpszMenuName = "Main";
        wc.lpszClassName = szProgName;
        if (!RegisterClass(&wc))
            return 0;
    }

    // 640 by 480 at the least; it may be resized and maximized.
    HWND hwnd = CreateWindow(szProgName, "Drelko - Ver " DRELKO_VERSION,
                             WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME, CW_USEDEFAULT,
                             CW_USEDEFAULT, kMinWidth, kMinHeight, nullptr, nullptr, hInstance, nullptr);
    if (!hwnd)
        return 0;
    ShowWindow(hwnd, cmdShow);
    UpdateWindow(hwnd);

    PostMessage(hwnd, WM_COMMAND, CM_STARTUP, 0);
    *ok = true;
    return 0;
}

// The panel and the dialog procedures, as the start-up command makes them.
static void CreatePanel(HWND hwnd)
{
    fpfnMainChild = MakeProcInstance(MAINCHILDPROC, hInst1);
    fpfnStringWindow = MakeProcInstance(STRINGWINDOWPROC, hInst1);
    fpfnString2Window = MakeProcInstance(STRING2WINDOWPROC, hInst1);
    fpfnBWWindow = MakeProcInstance(BWWINDOWPROC, hInst1);
    MCHandle = CreateDialog(hInst1, "MainChild", hwnd, fpfnMainChild);
    AttachPlanHistory();
    DragAcceptFiles(hwnd, TRUE);
    // A large font makes the panel larger than the window: the window grows.
    MINMAXINFO mmi{};
    SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    RECT wr;
    GetWindowRect(hwnd, &wr);
    if (wr.right - wr.left < mmi.ptMinTrackSize.x || wr.bottom - wr.top < mmi.ptMinTrackSize.y)
        SetWindowPos(hwnd, nullptr, 0, 0, std::max<int>(wr.right - wr.left, mmi.ptMinTrackSize.x),
                     std::max<int>(wr.bottom - wr.top, mmi.ptMinTrackSize.y), SWP_NOMOVE | SWP_NOZORDER);
}

// The smallest the window may be: 640 by 480, and no smaller than the panel
// as its template draws it.
static void MinimumSize(HWND hwnd, MINMAXINFO *mmi)
{
    POINT need{kMinWidth, kMinHeight};
    if (MCHandle) {
        POINT base = PanelBaseSize();
        RECT wr, cr;
        GetWindowRect(hwnd, &wr);
        GetClientRect(hwnd, &cr);
        need.x = std::max<int>(need.x, base.x + (wr.right - wr.left) - (cr.right - cr.left));
        need.y = std::max<int>(need.y, base.y + (wr.bottom - wr.top) - (cr.bottom - cr.top));
    }
    mmi->ptMinTrackSize = need;
}

int StartProgramWithoutLoop(HINSTANCE hInstance, bool notice)
{
    bool ok;
    int result = StartInstance(hInstance, nullptr, SW_SHOWNORMAL, &ok);
    if (!ok)
        return result;
    MSG msg;
    if (GetMessage(&msg, nullptr, 0, 0)) { // the start-up command
        if (notice)
            DispatchMessage(&msg);
        else
            CreatePanel(Main);
    }
    return MCHandle ? 0 : 1;
}

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char *cmdLine, int cmdShow)
{
    std::memset(StartWad, 0, sizeof StartWad);
    if (cmdLine && *cmdLine) {
        // Held whole, so that the open dialog and the registry see one path.
        char *full = realpath(cmdLine, nullptr);
        std::snprintf(StartWad, sizeof StartWad, "%s", full ? full : cmdLine);
        std::free(full);
    }
    bool ok;
    int result = StartInstance(hInstance, hPrevInstance, cmdShow, &ok);
    if (!ok)
        return result;
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return static_cast<int>(msg.wParam);
}

static void RedrawPanel()
{
    if (MCHandle)
        RedrawWindow(MCHandle, nullptr, nullptr, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ALLCHILDREN);
}

LRESULT WNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        hInst1 = reinterpret_cast<CREATESTRUCT *>(lParam)->hInstance;
        Main = hwnd;
        CreateStatusBar(hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        ValidateRect(hwnd, nullptr);
        RedrawPanel();
        return 0;
    }
    case WM_SIZE:
        // The panel fills the client area.
        if (MCHandle)
            SetWindowPos(MCHandle, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER);
        return 0;
    case WM_GETMINMAXINFO:
        MinimumSize(hwnd, reinterpret_cast<MINMAXINFO *>(lParam));
        return 0;
    case WM_DROPFILES:
        // Ignored during a build, as every other input is.
        if (MCHandle && !BWHandle) {
            OpenDroppedFiles(reinterpret_cast<HDROP>(wParam));
            ShowPlanStatus();
        }
        return 0;
    case WM_CLOSE:
        // The close box: unsaved changes are asked about first.
        if (MCHandle && !ConfirmDiscardPlan())
            return 0;
        return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_DESTROY:
        EndPlanDocument();
        if (MCHandle) {
            DestroyWindow(MCHandle);
            MCHandle = nullptr;
        }
        PostQuitMessage(0);
        return 0;
    case WM_COMMAND:
        switch (wParam) {
        case CM_EXIT:
            if (MCHandle && !ConfirmDiscardPlan())
                return 0;
            PostMessage(Main, WM_DESTROY, 0, 0);
            return 0;
        case CM_STARTUP:
            CreatePanel(hwnd);
            MessageBox(nullptr, StartupNotice, "Drelko", MB_OK);
            StartPlanDocument();
            // The WAD named on the command line, once any plan is restored.
            if (StartWad[0])
                OpenInputPath(StartWad);
            ShowPlanStatus();
            return 0;
        case CM_OPEN_PLAN:
        case CM_SAVE_PLAN:
        case CM_SAVE_PLAN_AS:
        case CM_UNDO:
        case CM_REDO:
        case CM_REMOVE:
        case CM_MOVE_UP:
        case CM_MOVE_DOWN:
        case CM_DELETE_KEY:
            if (MCHandle && !BWHandle) {
                PlanMenuCommand(static_cast<int>(wParam));
                ShowPlanStatus();
            }
            return 0;
        case CM_DIALOG:
            switch (lParam) {
            case DLG_STRING:
                DialogBox(hInst1, "String", hwnd, fpfnStringWindow);
                RedrawPanel();
                break;
            case DLG_STRING2:
                DialogBox(hInst1, "String2", hwnd, fpfnString2Window);
                RedrawPanel();
                break;
            case DLG_PROGRESS_OPEN:
                BWHandle = CreateDialog(hInst1, "BuildWad", hwnd, fpfnBWWindow);
                // While it is up, clicks, keys, drops and the close box
                // meant for the main window are dropped, never carried out
                // during the build or once it ends.
                EnableWindow(hwnd, FALSE);
                break;
            case DLG_PROGRESS_CLOSE:
                DestroyWindow(BWHandle);
                BWHandle = nullptr;
                EnableWindow(hwnd, TRUE);
                // What the progress window covered is shown again at once.
                RedrawPanel();
                UpdateWindow(MCHandle);
                break;
            default:
                break;
            }
            return 0;
        default:
            return 0;
        }
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// The Open command: ask for a WAD and list it.
static void OpenInputWad(HWND panel)
{
    char filter[128] = {};
    static const char filterText[] = "DOOM WAD Files\0*.WAD\0";
    std::memcpy(filter, filterText, sizeof filterText);

    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = panel;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = temp;
    ofn.nMaxFile = sizeof temp;
    ofn.lpstrInitialDir = DefWadPath;
    ofn.lpstrTitle = "Find DOOM WAD File";
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    ofn.lpstrDefExt = "WAD";
    if (!GetOpenFileName(&ofn))
        return;
    OpenInputPath(temp);
}

void OpenInputPath(const char *path)
{
    if (path != temp)
        std::snprintf(temp, sizeof temp, "%s", path);
    // The next dialog starts in the chosen file's folder.
    const char *slash = std::strrchr(temp, '/');
    if (slash) {
        std::size_t len = static_cast<std::size_t>(slash - temp) + 1;
        std::memcpy(DefWadPath, temp, len);
        DefWadPath[len] = 0;
    }
    std::memcpy(LastWad, temp, sizeof LastWad);

    WaitCursor();
    ReadInputResourceFile(temp);
    NormCursor();
    ShowInputStatus();
}

static void SelectAllInput(BOOL select)
{
    WaitCursor();
    auto n = static_cast<int>(SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETCOUNT, 0, 0));
    SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SELITEMRANGE, static_cast<WPARAM>(select), LBRange(0, n));
    NormCursor();
}

// The Build button. The name and the list are checked before the progress
// window opens, so that a refusal shows no empty progress window behind it.
// Meanwhile the rest of the program takes no input: only the progress
// window answers, with its Cancel.
static void Build()
{
    if (CheckBuildRequest()) {
        SendMessage(Main, WM_COMMAND, CM_DIALOG, DLG_PROGRESS_OPEN);
        BuildWad();
        SendMessage(Main, WM_COMMAND, CM_DIALOG, DLG_PROGRESS_CLOSE);
    }
    ShowBuildStatus();
}

static BOOL PanelCommand(HWND hwnd, int control);

BOOL MAINCHILDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SIZE:
        LayoutPanel(hwnd, LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_INITDIALOG: {
        RememberPanelLayout(hwnd);
        RECT rc;
        GetClientRect(Main, &rc);
        SetWindowPos(hwnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOZORDER);
        return TRUE;
    }
    case WM_COMMAND: {
        // Whatever a command changes in the plan is one step to undo.
        BeginPlanStep();
        BOOL handled = PanelCommand(hwnd, static_cast<int>(wParam));
        EndPlanStep();
        UpdatePlanTitle();
        ShowPlanStatus();
        return handled;
    }
    case WM_LISTDROP:
        if (!BWHandle && lParam) {
            DropListLines(static_cast<int>(wParam), *reinterpret_cast<const LISTDROP *>(lParam));
            ShowPlanStatus();
        }
        return TRUE;
    default:
        return FALSE;
    }
}

static BOOL PanelCommand(HWND hwnd, int control)
{
    switch (control) {
    case IDC_OPEN:
        OpenInputWad(hwnd);
        return TRUE;
    case IDC_TRANSFER:
        WaitCursor();
        TransferToOutput(LastWad);
        NormCursor();
        return TRUE;
    case IDC_CLEAR:
        WaitCursor();
        ClearOutput();
        NormCursor();
        return TRUE;
    case IDC_RENAME:
        RenameOutput();
        return TRUE;
    case IDC_REMAP:
        RemapOutput();
        return TRUE;
    case IDC_BUILD:
        Build();
        return TRUE;
    case IDC_DESELECT_ALL:
        SelectAllInput(FALSE);
        return TRUE;
    case IDC_SELECT_ALL:
        SelectAllInput(TRUE);
        return TRUE;
    case IDC_SELECT_RANGE:
        SelectRange();
        return TRUE;
    case IDC_FIND_ENTRY:
        FindEntry();
        return TRUE;
    default:
        return FALSE;
    }
}
