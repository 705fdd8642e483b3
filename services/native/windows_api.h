#pragma once
// Headless build: the part of the Windows API that the program uses, under the API's own
// names, with the Windows x64 layouts. The simulated service manager defines the functions.
//
// The headless build is also made for Windows (unit_tests.exe), where GoogleTest's sources
// and the C runtime include <windows.h> and call kernel32's GetLastError. The two sets of
// declarations never share a unit: DWORD is unsigned long there, and the system's functions
// are C functions imported from DLLs. The functions below have C++ linkage on purpose, so
// their symbols are mangled (GetLastError becomes _Z12GetLastErrorv) and cannot be confused
// with the system's at link time, whatever else the test program links. WinMain is the one
// exception: mingw's g++ gives that name C linkage, but in a console program, whose entry is
// GoogleTest's main, nothing else defines it or calls it.
#if defined(_MINWINDEF_) || defined(_WINDEF_)
#error "<windows.h> and the headless build's own service API in one unit"
#endif

#include <cstdint>

using DWORD = std::uint32_t;
using BOOL = int;
using BYTE = unsigned char;
using UINT = unsigned int;
using LPSTR = char*;
using LPCSTR = const char*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;

struct SC_HANDLE__ {
    int unused;
};
using SC_HANDLE = SC_HANDLE__*;

struct HINSTANCE__ {
    int unused;
};
using HINSTANCE = HINSTANCE__*;

#define WINAPI

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

struct ENUM_SERVICE_STATUSA {
    LPSTR lpServiceName;
    LPSTR lpDisplayName;
    SERVICE_STATUS ServiceStatus;
};
using LPENUM_SERVICE_STATUSA = ENUM_SERVICE_STATUSA*;

constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x20;
constexpr DWORD SERVICE_WIN32 = 0x30;
constexpr DWORD SERVICE_KERNEL_DRIVER = 0x01;
constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x02;
constexpr DWORD SERVICE_ACTIVE = 1;
constexpr DWORD SERVICE_INACTIVE = 2;
constexpr DWORD SERVICE_STATE_ALL = 3;
constexpr DWORD SERVICE_QUERY_STATUS = 0x04;
constexpr DWORD SERVICE_START = 0x10;
constexpr DWORD SERVICE_STOP = 0x20;
constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr UINT MB_OK = 0;

extern "C++" {
SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess);
BOOL EnumServicesStatusA(SC_HANDLE hSCManager, DWORD dwServiceType, DWORD dwServiceState,
                         LPENUM_SERVICE_STATUSA lpServices, DWORD cbBufSize, LPDWORD pcbBytesNeeded,
                         LPDWORD lpServicesReturned, LPDWORD lpResumeHandle);
SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess);
BOOL StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors);
BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus);
BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);
BOOL CloseServiceHandle(SC_HANDLE hSCObject);
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
}
