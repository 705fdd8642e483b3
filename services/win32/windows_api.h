#pragma once
// Windows build: the program talks to the real API.
#include <windows.h>
#include <winsvc.h>
// RtlGenRandom, from advapi32, which the program imports for the service manager anyway.
#include <ntsecapi.h>
// GetSecurityInfo and SetSecurityInfo: the save hands the earlier file's DACL on.
#include <aclapi.h>
