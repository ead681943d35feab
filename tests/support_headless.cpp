// Running the program on the headless back end: no display and no Qt. The
// start-up is WinMain's, the body runs where the first message would, and
// the loop then runs to the quit message as WinMain's does.
#include "support.h"

#include "plan/history.h"

int RunProgram(TestDriver &driver, const std::function<void()> &body)
{
    SetUiDriver(&driver);
    int code = StartProgramWithoutLoop(ProgramInstance());
    if (code == 0) {
        body();
        if (Main) {
            // The harness leaves without the question about unsaved
            // changes; tests of that question choose Exit themselves.
            MarkPlanSaved();
            SendMessage(Main, WM_COMMAND, CM_EXIT, 0);
        }
        MSG msg{};
        while (GetMessage(&msg, nullptr, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        code = static_cast<int>(msg.wParam);
    }
    PlatformResetForTests();
    ResetProgramState();
    SetUiDriver(nullptr);
    return code;
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TempDir state; // the recovery journal goes here, never into the home folder
    setenv("XDG_STATE_HOME", state.path.c_str(), 1);
    return RUN_ALL_TESTS();
}
