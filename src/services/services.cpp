// Panel services: the warning box and the wait cursor.
#include "../drelko.h"

HCURSOR hcurSave = nullptr;

void AbortMsg(const char *text)
{
    MessageBox(Main, text, "Drelko", MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
}

void WaitCursor()
{
    hcurSave = SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

void NormCursor()
{
    SetCursor(hcurSave);
}
