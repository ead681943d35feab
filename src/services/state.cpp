// The state every layer above the window layer reads: the program's window
// handles and the copy buffer.
#include "../drelko.h"

HWND Main = nullptr;
HWND MCHandle = nullptr;
HWND BWHandle = nullptr;
unsigned char *CopyBuf = nullptr;
