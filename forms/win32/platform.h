#pragma once
// The Windows headers under the form library's Win32 peer. <windows.h> renames MessageBox to
// MessageBoxA; the library's own method keeps its name.
#include <windows.h>

#include <commctrl.h>

#ifdef MessageBox
#undef MessageBox
#endif
