// Running the program on the Qt back end, on Qt's offscreen platform unless
// the environment names another (the display tests run on xcb).
#include "support.h"

#include <QTimer>

// ---- running the program -------------------------------------------------------

int RunProgram(TestDriver &driver, const std::function<void()> &body)
{
    SetUiDriver(&driver);
    QTimer::singleShot(0, [&body] {
        body();
        if (Main)
            SendMessage(Main, WM_COMMAND, CM_EXIT, 0);
    });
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
    std::string why;
    if (!PlatformStartup(argc, argv, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    return RUN_ALL_TESTS();
}
