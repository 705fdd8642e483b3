#include "service_enumeration.h"

#include "failure.h"

std::vector<ServiceEntry> EnumerateServices(SC_HANDLE manager, DWORD type) {
    std::vector<ServiceEntry> services;
    // ENUM_SERVICE_STATUSA elements, so that the structures at the start are aligned. Windows
    // fills at most 256 KB a call and hands out the rest in further batches.
    std::vector<ENUM_SERVICE_STATUSA> buffer(1024);
    DWORD resume = 0;
    // A manager that asks for more room without handing out a batch (Wine does) is asked
    // again from the start with all the room it asked for; a few times at most.
    for (int restarts = 0;;) {
        const auto bytes = static_cast<DWORD>(buffer.size() * sizeof(ENUM_SERVICE_STATUSA));
        DWORD needed = 0, count = 0;
        const DWORD position = resume;
        const BOOL done = EnumServicesStatusA(manager, type, SERVICE_STATE_ALL, buffer.data(),
                                              bytes, &needed, &count, &resume);
        const DWORD error = done ? ERROR_SUCCESS : GetLastError();
        const bool batch = done || (error == ERROR_MORE_DATA && count > 0 && resume > position);
        if (batch) {
            for (DWORD i = 0; i < count; ++i)
                services.push_back({buffer[i].lpServiceName, buffer[i].lpDisplayName,
                                    buffer[i].ServiceStatus.dwCurrentState,
                                    buffer[i].ServiceStatus.dwServiceType});
            if (done)
                return services;
            continue;
        }
        if ((error != ERROR_MORE_DATA && error != ERROR_INSUFFICIENT_BUFFER) || needed <= bytes ||
            ++restarts > 3)
            fail("EnumServicesStatusA failed (error " + std::to_string(error) + ")");
        services.clear();
        resume = 0;
        buffer.resize(needed / sizeof(ENUM_SERVICE_STATUSA) + 1);
    }
}
