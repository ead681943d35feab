// Panel services: the warning box and the wait cursor.
#include "../drelko.h"

#include <cstring>
#include <string>

HCURSOR hcurSave = nullptr;

// What the box is about, while it is up: the window shows its fixed text
// alone, the command line adds this.
static std::string messageDetail;

void AbortMsg(const char *text)
{
    MessageBox(Main, text, "Drelko", MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
}

void AbortMsgAbout(const char *text, const std::string &detail)
{
    messageDetail = detail;
    AbortMsg(text);
    messageDetail.clear();
}

void AbortMsgAboutFile(const char *text, const char *path, int err)
{
    AbortMsgAbout(text, std::string(path ? path : "") + ": " + std::strerror(err));
}

const std::string &MessageDetail() { return messageDetail; }

void WaitCursor()
{
    hcurSave = SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

void NormCursor()
{
    SetCursor(hcurSave);
}
