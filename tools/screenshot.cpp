// Renders Drelko's main window to a PNG, as the README shows it: freedoom2.wad
// listed, a few entries transferred and renumbered. The program draws itself;
// a driver stands in for the person answering its dialogs.
#include "drelko.h"
#include "platform/qt/qtaccess.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <QTimer>

#include <functional>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Answers every prompt without a person: message boxes return IDOK, dialogs are accepted with
// their default texts, and file pickers get the wad path.
struct ScriptedUser : UiDriver {
    std::string wad;
    bool remap = true;
    int MessageBox(HWND, const char *, const char *, UINT) override { return IDOK; }
    std::string dialogShot; // where to save the first prompt, if anywhere
    // Only the first dialog shown after dialogShot is set gets saved, because the path is cleared
    // after one grab.
    void Dialog(HWND dlg, const char *) override
    {
        if (!dialogShot.empty()) {
            FrameOf(dlg)->grab().save(QString::fromStdString(dialogShot), "PNG");
            dialogShot.clear();
        }
        PressDialogButton(dlg, IDOK); // the default texts
    }
    // Reports success for every open-file request, so the program opens whatever path wad holds.
    bool OpenFile(const OPENFILENAME &, std::string *path) override
    {
        *path = wad;
        return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: drelko_screenshot OUT.png [WAD] [--dialog]\n");
        return 2;
    }
    std::string out = argv[1];
    bool dialogs = argc > 3 && std::string(argv[3]) == "--dialogs";
    ScriptedUser user;
    user.wad = argc > 2 ? argv[2] : "/usr/share/games/doom/freedoom1.wad";
    // The last argument 0 keeps any QT_QPA_PLATFORM already in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string why;
    if (!PlatformStartup(argc, argv, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    // Installed before WinMain runs so that prompts raised during start-up already reach the
    // scripted user.
    SetUiDriver(&user);
    bool ok = false;
    // Once the start-up command has made the panel.
    std::function<void()> whenStarted = [&] {
        // Polls by re-queuing itself on the event loop until MCHandle is set.
        if (!MCHandle) {
            QTimer::singleShot(0, whenStarted);
            return;
        }
        // The open command asks for a file, which OpenFile answers with wad, so the input list
        // then holds that wad's entries.
        SendMessage(MCHandle, WM_COMMAND, IDC_OPEN, 0);
        auto count = static_cast<int>(SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETCOUNT, 0, 0));
        // The palette and the first four maps, transferred, then renumbered.
        int maps = 0;
        for (int i = 0; i < count; ++i) {
            Resource r{};
            GetInputResourceData(i, &r);
            // maps counts the markers already picked, so only the first four map markers are
            // selected; with eight maps, markers five to eight stay unselected.
            bool map = IsMapMarker(r.name) && maps < 4;
            maps += map;
            if (map || NamePrefixMatch("PLAYPAL", r.name))
                SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SETSEL, TRUE, i);
        }
        SendMessage(MCHandle, WM_COMMAND, IDC_TRANSFER, 0);
        int line = 0;
        // line advances with each entry of the oroot chain, so each map marker is selected by its
        // row in the output list.
        for (OutputResource *p = oroot; p; p = p->next, ++line)
            if (IsMapMarker(p->rsrc.name))
                SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SETSEL, TRUE, line);
        // Set just before remapping so that the remap prompt is the dialog saved.
        if (dialogs)
            user.dialogShot = out + ".prompt.png";
        SendMessage(MCHandle, WM_COMMAND, IDC_REMAP, 0);
        if (dialogs) {
            // The progress dialog is opened and filled by hand with fixed texts, saved to out plus
            // ".progress.png", then closed.
            SendMessage(Main, WM_COMMAND, CM_DIALOG, DLG_PROGRESS_OPEN);
            SetDlgItemText(BWHandle, IDC_PROGRESS_SOURCE, user.wad.c_str());
            SetDlgItemText(BWHandle, IDC_PROGRESS_ENTRY, "Resource #11   of 12      \" PLAYPAL\"");
            SetWindowText(BWHandle, "Writing Output WAD");
            UpdateWindow(BWHandle);
            FrameOf(BWHandle)->grab().save(QString::fromStdString(out + ".progress.png"), "PNG");
            SendMessage(Main, WM_COMMAND, CM_DIALOG, DLG_PROGRESS_CLOSE);
        }
        SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SETTOPINDEX, 0, 0);
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, "/home/doom/mymaps.wad");
        QWidget *frame = FrameOf(Main);
        // The repaint and the event pass make the window show these changes before grab reads it.
        frame->repaint();
        QApplication::processEvents();
        ok = frame->grab().save(QString::fromStdString(out), "PNG");
        SendMessage(Main, WM_COMMAND, CM_EXIT, 0);
    };
    // The zero-delay timer makes the lambda run only once WinMain's event loop is processing
    // events.
    QTimer::singleShot(0, whenStarted);
    WinMain(ProgramInstance(), nullptr, "", SW_SHOWNORMAL);
    if (!ok)
        std::fprintf(stderr, "could not write %s\n", out.c_str());
    // Exit status is 0 when the PNG was saved, 1 when saving failed, and 2 for a usage or start-up
    // error.
    return ok ? 0 : 1;
}
