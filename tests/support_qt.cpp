// Running the program on the Qt back end, on Qt's offscreen platform unless
// the environment names another (the display tests run on xcb).
#include "support.h"

#include "plan/history.h"

#include <QTimer>

// ---- running the program -------------------------------------------------------

// Runs the body inside the message loop once the start-up command has made
// the panel (the window's first paint lets Qt run before that).
static void WhenStarted(const std::function<void()> &body)
{
    QTimer::singleShot(0, [&body] {
        if (!MCHandle) {
            WhenStarted(body);
            return;
        }
        body();
        if (Main) {
            // The harness leaves without the question about unsaved
            // changes; tests of that question choose Exit themselves.
            MarkPlanSaved();
            SendMessage(Main, WM_COMMAND, CM_EXIT, 0);
        }
    });
}

int RunProgram(TestDriver &driver, const std::function<void()> &body)
{
    SetUiDriver(&driver);
    WhenStarted(body);
    int code = WinMain(ProgramInstance(), nullptr, "", SW_SHOWNORMAL);
    PlatformResetForTests();
    ResetProgramState();
    SetUiDriver(nullptr);
    return code;
}

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    TempDir state; // the recovery journal goes here, never into the home folder
    setenv("XDG_STATE_HOME", state.path.c_str(), 1);
    std::string why;
    if (!PlatformStartup(argc, argv, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    return RUN_ALL_TESTS();
}
