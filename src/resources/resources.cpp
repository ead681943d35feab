// The menu, the dialog templates and the name table that finds them.
// Positions are dialog units, as the templates were drawn.
#include "../drelko.h"

#include <cstring>
#include <strings.h>

namespace {

// Window styles shared by the templates below; each dialog item pairs one of them with its class.
const std::uint32_t kLabel = SS_CENTER | WS_CHILD | WS_VISIBLE;
const std::uint32_t kButton = BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// The lists are tab stops, so the keyboard reaches them.
const std::uint32_t kList = LBS_NOINTEGRALHEIGHT | LBS_MULTIPLESEL | LBS_EXTENDEDSEL | WS_BORDER | WS_VSCROLL |
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP;
const std::uint32_t kEdit = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// The prompts' fields hold entry names and numbers: bytes, one character each.
const std::uint32_t kNameEdit = kEdit | ES_BYTES;
// The three BorShade looks: raised and recessed panels, and kLine, drawn 3 units high across a
// prompt's width as the separator above its buttons.
const std::uint32_t kRaised = BSS_RAISED | WS_CHILD | WS_VISIBLE;
const std::uint32_t kRecessed = BSS_RECESSED | WS_CHILD | WS_VISIBLE;
const std::uint32_t kLine = BSS_HDIP | WS_CHILD | WS_VISIBLE;

// Each heading's third value equals the count of items that follow it, 4 under File and 6 under
// Edit; text after a tab names the item's key, and the last item has no label, only the Del key
// and a command of its own.
const MenuItemTemplate kMainMenu[] = {
    {"&File", 0, 4},
    {"&Open Plan\u2026\tCtrl+O", CM_OPEN_PLAN, 0},
    {"&Save Plan\tCtrl+S", CM_SAVE_PLAN, 0},
    {"Save Plan &As\u2026\tCtrl+Shift+S", CM_SAVE_PLAN_AS, 0},
    {"E&xit", CM_EXIT, 0},
    {"&Edit", 0, 6},
    {"&Undo\tCtrl+Z", CM_UNDO, 0},
    {"&Redo\tCtrl+Shift+Z;Ctrl+Y", CM_REDO, 0},
    {"Re&move\t!Del", CM_REMOVE, 0}, // the key only in the output list: below
    {"Move U&p\tAlt+Up", CM_MOVE_UP, 0},
    {"Move Do&wn\tAlt+Down", CM_MOVE_DOWN, 0},
    {"\tDel", CM_DELETE_KEY, 0},
};

// Each item is window class, text, control id, style, then x, y, width and height; decorations the
// code never addresses carry id -1, while the lists, the name field and the buttons carry IDC_
// ids.
const DialogItemTemplate kMainChildItems[] = {
    {"BorShade", "", -1, kRecessed, 3, 67, 263, 109},
    {"BorShade", "", -1, kRaised, 5, 53, 58, 11},
    {"BorStatic", "Input Wad List", -1, kLabel, 8, 55, 54, 8},
    {"BorShade", "", -1, kRaised, 186, 52, 77, 11},
    {"BorStatic", "Output Wad List", -1, kLabel, 196, 54, 56, 8},
    {"BorShade", "", -1, kRaised, 177, 21, 77, 11},
    {"BorStatic", "Output Wad Name", -1, kLabel, 187, 23, 56, 8},
    {"LISTBOX", "", IDC_INPUT_LIST, kList, 8, 70, 97, 102},
    {"LISTBOX", "", IDC_OUTPUT_LIST, kList, 109, 69, 155, 103},
    {"BUTTON", "Open Input WAD", IDC_OPEN, kButton, 5, 33, 68, 14},
    {"BUTTON", "Transfer--->", IDC_TRANSFER, kButton, 79, 48, 50, 14},
    {"EDIT", "", IDC_OUTPUT_NAME, kEdit, 165, 36, 98, 12},
    {"BUTTON", "Clear", IDC_CLEAR, kButton, 147, 50, 35, 14},
    {"BUTTON", "Rename", IDC_RENAME, kButton, 123, 31, 37, 14},
    {"BUTTON", "ReMap", IDC_REMAP, kButton, 123, 14, 37, 14},
    {"BUTTON", "Build", IDC_BUILD, kButton, 227, 4, 37, 14},
    {"BUTTON", "De-Select All", IDC_DESELECT_ALL, kButton, 7, 18, 50, 12},
    {"BUTTON", "Select All", IDC_SELECT_ALL, kButton, 7, 4, 50, 12},
    {"BUTTON", "Select Range", IDC_SELECT_RANGE, kButton, 60, 18, 50, 12},
    {"BUTTON", "Find Entry", IDC_FIND_ENTRY, kButton, 60, 4, 50, 12},
};

// A bordered child with no caption, 268 by 180 units; the item count is taken from the array's
// size, so adding an item keeps it right, as in every template below.
const DialogTemplate kMainChild = {
    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | DS_SETFONT,
    0, 0, 268, 180, "", "bordlg", "MS Sans Serif", 8,
    kMainChildItems, static_cast<int>(sizeof kMainChildItems / sizeof kMainChildItems[0]),
};

// Shared style of the three pop-ups: visible, captioned, with a modal frame and the font each
// template names.
const std::uint32_t kPopup = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;

// One prompt: the message label above a single name field; OK is the default button, so Enter
// chooses it.
const DialogItemTemplate kStringItems[] = {
    {"BorStatic", "", IDC_PROMPT_MSG, kLabel, 9, 7, 175, 8},
    {"EDIT", "", IDC_PROMPT_DATA, kNameEdit, 13, 23, 167, 12},
    {"BorShade", "", -1, kLine, 1, 45, 189, 3},
    {"BorBtn", "OK", IDOK, BS_DEFPUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 22, 53, 37, 25},
    {"BorBtn", "Cancel", IDCANCEL, kButton, 143, 53, 37, 25},
};

const DialogTemplate kString = {
    kPopup, 84, 72, 189, 86, "", "bordlg", "MS Sans Serif", 8,
    kStringItems, static_cast<int>(sizeof kStringItems / sizeof kStringItems[0]),
};

// Two prompts stacked, each a label and a name field, with the separator and buttons moved down,
// so the dialog is 124 units high instead of 86.
const DialogItemTemplate kString2Items[] = {
    {"BorStatic", "", IDC_PROMPT_MSG, kLabel, 9, 7, 175, 8},
    {"EDIT", "", IDC_PROMPT_DATA, kNameEdit, 13, 20, 167, 12},
    {"BorStatic", "", IDC_PROMPT_MSG1, kLabel, 9, 41, 175, 8},
    {"EDIT", "", IDC_PROMPT_DATA1, kNameEdit, 13, 54, 167, 12},
    {"BorShade", "", -1, kLine, 1, 78, 189, 3},
    {"BorBtn", "OK", IDOK, BS_DEFPUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 21, 89, 37, 25},
    {"BorBtn", "Cancel", IDCANCEL, kButton, 142, 89, 37, 25},
};

const DialogTemplate kString2 = {
    kPopup, 84, 72, 189, 124, "", "bordlg", "MS Sans Serif", 8,
    kString2Items, static_cast<int>(sizeof kString2Items / sizeof kString2Items[0]),
};

// Two labelled panels whose recessed boxes hold IDC_PROGRESS_SOURCE and IDC_PROGRESS_ENTRY, empty
// here, then the progress bar and Cancel.
const DialogItemTemplate kBuildWadItems[] = {
    {"BorShade", "", -1, kRaised, 10, 8, 165, 10},
    {"BorStatic", "Reading From Input WAD:", -1, kLabel, 17, 9, 154, 8},
    {"BorShade", "", -1, kRecessed, 9, 24, 169, 16},
    {"BorStatic", "", IDC_PROGRESS_SOURCE, kLabel, 20, 28, 149, 8},
    {"BorShade", "", -1, kRaised, 10, 50, 165, 10},
    {"BorStatic", "Adding Entry:", -1, kLabel, 17, 51, 154, 8},
    {"BorShade", "", -1, kRecessed, 9, 66, 169, 16},
    {"BorStatic", "", IDC_PROGRESS_ENTRY, kLabel, 20, 70, 149, 8},
    {"PROGRESS", "", IDC_PROGRESS_BAR, WS_CHILD | WS_VISIBLE, 9, 88, 169, 10},
    {"BUTTON", "Cancel", IDCANCEL, kButton, 76, 104, 37, 14},
};

// The close box, Esc and Cancel stop the build.
const DialogTemplate kBuildWad = {
    kPopup | WS_SYSMENU, 133, 91, 189, 124, "Building New WAD File..Do Not Interrput", "bordlg", "MS Sans Serif", 8,
    kBuildWadItems, static_cast<int>(sizeof kBuildWadItems / sizeof kBuildWadItems[0]),
};

// The name table: names stored upper case, found without regard to case.
struct DialogName {
    const char *name;
    const DialogTemplate *dlg;
};
// Each name appears once, so the search below finds at most one template for a name.
const DialogName kDialogs[] = {
    {"MAINCHILD", &kMainChild},
    {"STRING", &kString},
    {"STRING2", &kString2},
    {"BUILDWAD", &kBuildWad},
};

struct MenuName {
    const char *name;
    MenuTemplate menu;
};
// MAIN is the only menu; its MenuTemplate holds the item array and its count.
const MenuName kMenus[] = {
    {"MAIN", {kMainMenu, static_cast<int>(sizeof kMainMenu / sizeof kMainMenu[0])}},
};

// A linear search ignoring case: "string2" finds kString2, and a null or unknown name gives null.
const DialogTemplate *FindDialogResource(const char *name)
{
    if (!name)
        return nullptr;
    for (const DialogName &d : kDialogs)
        if (strcasecmp(d.name, name) == 0)
            return d.dlg;
    return nullptr;
}

// Returns the address of the MenuTemplate inside the static table, so the pointer stays valid for
// the whole run.
const MenuTemplate *FindMenuResource(const char *name)
{
    if (!name)
        return nullptr;
    for (const MenuName &m : kMenus)
        if (strcasecmp(m.name, name) == 0)
            return &m.menu;
    return nullptr;
}

// The module pairs the two lookups, dialogs first, then menus.
const ResourceModule kProgramModule = {FindDialogResource, FindMenuResource};

} // namespace

// The instance handle is the address of kProgramModule, a static object, so every call returns the
// same handle and it never goes stale.
HINSTANCE ProgramInstance() { return &kProgramModule; }
