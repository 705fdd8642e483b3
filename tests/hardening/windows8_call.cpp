// A direct call of a function that Windows 8 added, compiled with dienste.exe's own definitions:
// the Windows 7 target leaves it undeclared, so such a call cannot reach the program by accident
// (ctest: windows7_headers). Never linked.
#include <windows.h>

void StackLimits() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
}
