// The services every back end shares because they only send messages:
// dispatching a message, dialog items by number, window texts, the text of
// name bytes, the button press of the seam, and the save dialog asked
// through the open one.
#include "win.h"

#include <algorithm>
#include <cstring>
#include <vector>

// No key translation: messages reach DispatchMessage as they were taken from the queue.
BOOL TranslateMessage(const MSG *) { return FALSE; }

// The open dialog asked to save: each back end's GetOpenFileName tells the
// two apart by the flag.
BOOL GetSaveFileName(OPENFILENAME *ofn)
{
    if (!ofn)
        return FALSE;
    // A copy carries the save flag, so the caller's Flags are left as they were while lpstrFile
    // still points at the caller's buffer for the chosen path.
    OPENFILENAME asked = *ofn;
    asked.Flags |= OFN_SAVEDIALOG;
    return GetOpenFileName(&asked);
}

LRESULT DispatchMessage(const MSG *msg)
{
    // A message with no window, or one for a window already destroyed, is dropped with 0.
    if (!msg->hwnd || !IsWindow(msg->hwnd))
        return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A missing item answers 0 instead of sending anywhere.
    HWND c = GetDlgItem(dlg, id);
    return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND dlg, int id, const char *text)
{
    HWND c = GetDlgItem(dlg, id);
    return c ? SetWindowText(c, text) : FALSE;
}

int GetDlgItemText(HWND dlg, int id, char *buf, int max)
{
    HWND c = GetDlgItem(dlg, id);
    if (!c) {
        // The buffer is emptied so a caller reading it sees an empty string.
        if (buf && max > 0)
            buf[0] = 0;
        return 0;
    }
    return GetWindowText(c, buf, max);
}

std::string GetDlgItemString(HWND dlg, int id)
{
    HWND c = GetDlgItem(dlg, id);
    return c ? GetWindowString(c) : std::string();
}

BOOL SetWindowText(HWND hwnd, const char *text)
{
    // Success is WM_SETTEXT's nonzero answer.
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, char *buf, int max)
{
    // `max` goes as wParam; the answer is the number of bytes copied.
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buf)));
}

std::string GetWindowString(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return std::string();
    // A 5-byte caption gives a 6-byte buffer, leaving room for the terminating zero GetWindowText
    // writes.
    auto len = static_cast<std::size_t>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::vector<char> buf(len + 1, '\0');
    GetWindowText(hwnd, buf.data(), static_cast<int>(buf.size()));
    return std::string(buf.data(), len);
}

// Writes at most 3 bytes, enough for every code point ShownAs returns: U+2400 becomes E2 90 80.
static void AppendUtf8(std::string &out, unsigned cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The character that shows byte b.
static unsigned ShownAs(unsigned char b)
{
    // Byte 0x0A shows as U+240A, the picture for that control.
    if (b < 0x20)
        return 0x2400u + b; // control pictures
    if (b == 0x7F)
        return 0x2421u;
    // Byte 0x85 shows as U+E085; BytesFromText maps that range back.
    if (b >= 0x80 && b < 0xA0)
        return 0xE000u + b; // private use: no glyph, but a visible box
    // Bytes 0x20 to 0x7E and 0xA0 to 0xFF are taken as the Latin-1 code point of the same value,
    // so 0xE9 becomes a 2-byte UTF-8 character.
    return b;
}

void AppendBytesAsText(std::string *out, const char *bytes, std::size_t count)
{
    // Nearly every name is printable ASCII, shown as it is.
    std::size_t plain = 0;
    // The printable ASCII prefix is copied in one append; the loop below handles the rest byte by
    // byte.
    while (plain < count && static_cast<unsigned char>(bytes[plain]) >= 0x20 && static_cast<unsigned char>(bytes[plain]) < 0x7F)
        ++plain;
    out->append(bytes, plain);
    if (plain == count)
        return;
    // Three bytes per remaining byte is the longest encoding AppendUtf8 writes here.
    out->reserve(out->size() + (count - plain) * 3);
    for (std::size_t i = plain; i < count; ++i)
        AppendUtf8(*out, ShownAs(static_cast<unsigned char>(bytes[i])));
}

std::string BytesAsText(const char *bytes, std::size_t count)
{
    std::string out;
    AppendBytesAsText(&out, bytes, count);
    return out;
}

// Undoes BytesAsText: each UTF-8 code point maps back to one byte, so control pictures, U+2421 and
// U+E080 to U+E09F become the bytes they show, and anything with no byte gives '?'.
std::string BytesFromText(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        unsigned cp = c;
        std::size_t len = 1;
        // Four-byte sequences decode to code points above U+FFFF, which every branch below turns
        // into '?'.
        if (c >= 0xF0)
            len = 4, cp = c & 0x07;
        else if (c >= 0xE0)
            len = 3, cp = c & 0x0F;
        else if (c >= 0xC0)
            len = 2, cp = c & 0x1F;
        // A sequence cut off by the text's end decodes only the bytes present; `i` may then pass
        // the size, which ends the outer loop.
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += len;
        if (cp >= 0x2400 && cp < 0x2420)
            out += static_cast<char>(cp - 0x2400);
        else if (cp == 0x2421)
            out += '\x7F';
        else if (cp >= 0xE080 && cp < 0xE0A0)
            out += static_cast<char>(cp - 0xE000);
        else if (cp < 0x100 && !(cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)))
            out += static_cast<char>(cp);
        else
            out += '?';
    }
    return out;
}

void PressDialogButton(HWND dlg, int id)
{
    // Sent as a WM_COMMAND carrying the id with lParam 0; a dialog already gone is ignored.
    if (IsWindow(dlg))
        SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

UINT DragQueryFile(HDROP drop, UINT index, char *buf, UINT size)
{
    if (!drop)
        return 0;
    // 0xFFFFFFFF asks for the number of dropped paths.
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(drop->paths.size());
    if (index >= drop->paths.size())
        return 0;
    const std::string &path = drop->paths[index];
    if (buf && size > 0) {
        // At most size - 1 bytes are copied plus a zero; the full length is returned anyway, so a
        // caller can see the path was cut.
        std::size_t n = std::min<std::size_t>(path.size(), size - 1);
        std::memcpy(buf, path.data(), n);
        buf[n] = 0;
    }
    return static_cast<UINT>(path.size());
}
