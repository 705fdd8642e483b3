#include "service_manager.h"

#include "failure.h"
#include "service_enumeration.h"

#include <windows.h>

#include <string>

namespace {

class ManagerHandle {
public:
    ManagerHandle() : handle_(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE)) {
        if (!handle_)
            fail("the service manager cannot be opened (error " + std::to_string(GetLastError()) +
                 ")");
    }
    ~ManagerHandle() { CloseServiceHandle(handle_); }
    ManagerHandle(const ManagerHandle&) = delete;
    ManagerHandle& operator=(const ManagerHandle&) = delete;
    SC_HANDLE get() const { return handle_; }

private:
    SC_HANDLE handle_;
};

} // namespace

std::vector<ServiceRow> Win32Services() {
    const ManagerHandle manager;
    std::vector<ServiceRow> services;
    for (const ServiceEntry& entry : EnumerateServices(manager.get(), SERVICE_WIN32))
        services.push_back({entry.display, entry.key, StatusWord(entry.state)});
    return services;
}
