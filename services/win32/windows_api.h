#pragma once
// Windows build: the program talks to the real API.
#include <windows.h>
#include <winsvc.h>
// GetSecurityInfo and SetSecurityInfo: the save hands the earlier file's DACL on.
#include <aclapi.h>

// Advapi32's RtlGenRandom (SystemFunction036), looked up at each call (system_random.cpp).
BOOLEAN RtlGenRandom(PVOID buffer, ULONG length);
