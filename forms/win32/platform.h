#pragma once
// The Windows headers under the form library's Win32 peer. <windows.h> renames MessageBox to
// MessageBoxA; the library's own method keeps its name.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>

#ifdef MessageBox
#undef MessageBox
#endif
