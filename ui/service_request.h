#pragma once
// A request to the service manager that may block for long (a start waits for the service's
// process to connect, a stop for its handler), made on a worker thread. The request owns a
// copy of the service handle and its own status record: it never touches the window, which
// may have stopped waiting for it.
#include "application.h"
#include "windows_api.h"

class ServiceRequest final : public TBackgroundCall {
public:
    using Call = BOOL (*)(SC_HANDLE service, SERVICE_STATUS* status);

    ServiceRequest(SC_HANDLE service, Call call) : service_(service), call_(call) {}

    void Run() override { accepted = call_(service_, &status); }
    // The window gave the handle up with the request: it is closed once the call returns.
    void Abandoned() override { CloseServiceHandle(service_); }

    BOOL accepted = 0;
    SERVICE_STATUS status{};

private:
    SC_HANDLE service_;
    Call call_;
};
