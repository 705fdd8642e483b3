// Reading the service manager's list of services as its documentation promises it, batch by
// batch: the smoke test's and the end-to-end probe's, under Wine and on Windows.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ServiceEntry {
    std::string key;
    std::string display;
    DWORD state;
    DWORD type;
};

// Every service of `type` (SERVICE_WIN32, SERVICE_DRIVER) in every state, in the order the
// manager delivers them. Throws Failure when the manager cannot be read.
std::vector<ServiceEntry> EnumerateServices(SC_HANDLE manager, DWORD type);
