#include "sim_scm.h"

#include "sim_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sim {

namespace {
constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorInvalidName = 123;
constexpr DWORD kErrorInvalidServiceControl = 1052;
constexpr DWORD kErrorServiceAlreadyRunning = 1056;
constexpr DWORD kErrorServiceDisabled = 1058;
constexpr DWORD kErrorServiceDoesNotExist = 1060;
constexpr DWORD kErrorServiceCannotAcceptCtrl = 1061;
constexpr DWORD kErrorServiceNotActive = 1062;

bool StateMatches(DWORD filter, DWORD state) {
    const bool active = state != SERVICE_STOPPED;
    return ((filter & SERVICE_ACTIVE) && active) || ((filter & SERVICE_INACTIVE) && !active);
}

// Key names are compared without regard to case, as the real manager does.
bool SameName(const std::string& a, const std::string& b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

DWORD RecordBytes(const Service& service) {
    return static_cast<DWORD>(sizeof(ENUM_SERVICE_STATUSA) + service.name.size() + 1 +
                              service.displayName.size() + 1);
}
} // namespace

int Manager::Calls(Call call) const {
    const auto found = calls_.find(call);
    return found == calls_.end() ? 0 : found->second;
}

Service* Manager::Find(const std::string& name) {
    for (auto& service : services)
        if (SameName(service.name, name))
            return &service;
    return nullptr;
}

bool Manager::Begin(Call call) {
    const int count = ++calls_[call];
    pendingFailure_.reset();
    if (onCall)
        onCall(call);
    for (const auto& failure : failures)
        if (failure.call == call && failure.occurrence == count) {
            pendingFailure_ = failure;
            return true;
        }
    return false;
}

BOOL Manager::Fail(DWORD error) {
    lastError = error;
    return 0;
}

Manager::Handle* Manager::Lookup(SC_HANDLE handle) {
    const auto found = handles_.find(handle);
    return found == handles_.end() || !found->second.open ? nullptr : &found->second;
}

SERVICE_STATUS Manager::StatusOf(const Service& service) {
    SERVICE_STATUS status{};
    status.dwServiceType = service.type;
    status.dwCurrentState = service.state;
    status.dwControlsAccepted = service.acceptsStop ? 1 : 0;
    return status;
}

SC_HANDLE Manager::OpenSCManager(LPCSTR /*machine*/, LPCSTR /*database*/, DWORD access) {
    if (Begin(Call::OpenSCManager)) {
        Fail(pendingFailure_->error);
        return nullptr;
    }
    handleStorage_.push_back(std::make_unique<SC_HANDLE__>());
    SC_HANDLE handle = handleStorage_.back().get();
    handles_[handle] = {true, 0, access, true};
    return handle;
}

BOOL Manager::EnumServicesStatus(SC_HANDLE manager, DWORD type, DWORD state,
                                 ENUM_SERVICE_STATUSA* buffer, DWORD size, DWORD* bytesNeeded,
                                 DWORD* returned, DWORD* resume) {
    const int call = enumCalls_++;
    if (Begin(Call::EnumServicesStatus)) {
        if (bytesNeeded)
            *bytesNeeded = pendingFailure_->bytesNeeded;
        if (returned)
            *returned = pendingFailure_->returned;
        return Fail(pendingFailure_->error);
    }
    const Handle* handle = Lookup(manager);
    if (!handle || !handle->isManager)
        return Fail(kErrorInvalidHandle);
    if (!bytesNeeded || !returned || !buffer)
        return Fail(kErrorInvalidParameter);

    const size_t first = resume ? *resume : 0;
    if (first == 0 || enumeration_.type != type || enumeration_.state != state ||
        enumeration_.databaseSize != services.size()) {
        enumeration_ = {type, state, services.size(), {}, {}};
        for (size_t i = 0; i < services.size(); ++i)
            if ((services[i].type & type) && StateMatches(state, services[i].state))
                enumeration_.services.push_back(i);
        enumeration_.bytesFrom.assign(enumeration_.services.size() + 1, 0);
        for (size_t i = enumeration_.services.size(); i-- > 0;)
            enumeration_.bytesFrom[i] =
                enumeration_.bytesFrom[i + 1] + RecordBytes(services[enumeration_.services[i]]);
    }
    const std::vector<size_t>& matching = enumeration_.services;

    if (staleMoreData && enumeration_.bytesFrom[0] > size) {
        DWORD fitting = 0;
        for (DWORD used = 0; fitting < matching.size(); ++fitting) {
            used += RecordBytes(services[matching[fitting]]);
            if (used > size)
                break;
        }
        *bytesNeeded = enumeration_.bytesFrom[0];
        *returned = fitting;
        return Fail(ERROR_MORE_DATA);
    }

    const DWORD limit = recordsPerCall ? recordsPerCall(call) : ~DWORD{0};
    auto* bytes = reinterpret_cast<char*>(buffer);
    size_t recordsEnd = 0;
    size_t stringsStart = size;
    DWORD count = 0;
    size_t next = first;
    for (; next < matching.size() && count < limit; ++next) {
        const Service& service = services[matching[next]];
        if (recordsEnd + RecordBytes(service) > stringsStart)
            break;
        // Names are packed from the end of the buffer towards the records, as the real
        // manager does.
        stringsStart -= service.displayName.size() + 1;
        std::memcpy(bytes + stringsStart, service.displayName.c_str(),
                    service.displayName.size() + 1);
        char* displayName = bytes + stringsStart;
        stringsStart -= service.name.size() + 1;
        std::memcpy(bytes + stringsStart, service.name.c_str(), service.name.size() + 1);
        char* name = bytes + stringsStart;
        buffer[count] = {name, displayName, StatusOf(service)};
        recordsEnd += sizeof(ENUM_SERVICE_STATUSA);
        ++count;
    }
    *returned = count;
    if (onBatch)
        onBatch(buffer, size, returned);
    if (next < matching.size()) {
        *bytesNeeded = enumeration_.bytesFrom[next];
        if (resume)
            *resume = resumeHandles ? resumeHandles(call, static_cast<DWORD>(next))
                                    : static_cast<DWORD>(next);
        return Fail(ERROR_MORE_DATA);
    }
    *bytesNeeded = 0;
    if (resume)
        *resume = 0;
    return 1;
}

SC_HANDLE Manager::OpenService(SC_HANDLE manager, LPCSTR name, DWORD access) {
    openRequests_.push_back({name ? name : "", access});
    if (Begin(Call::OpenService)) {
        Fail(pendingFailure_->error);
        return nullptr;
    }
    const Handle* managerHandle = Lookup(manager);
    if (!managerHandle || !managerHandle->isManager) {
        Fail(kErrorInvalidHandle);
        return nullptr;
    }
    if (!name || !*name) {
        Fail(kErrorInvalidName);
        return nullptr;
    }
    const Service* service = Find(name);
    if (!service) {
        Fail(kErrorServiceDoesNotExist);
        return nullptr;
    }
    handleStorage_.push_back(std::make_unique<SC_HANDLE__>());
    SC_HANDLE handle = handleStorage_.back().get();
    handles_[handle] = {false, static_cast<size_t>(service - services.data()), access, true};
    ++serviceHandlesOpened_;
    return handle;
}

BOOL Manager::StartService(SC_HANDLE service, DWORD /*argc*/, LPCSTR* /*argv*/) {
    if (Begin(Call::StartService))
        return Fail(pendingFailure_->error);
    const Handle* handle = Lookup(service);
    if (!handle || handle->isManager)
        return Fail(kErrorInvalidHandle);
    if (!(handle->access & SERVICE_START))
        return Fail(kErrorAccessDenied);
    Service& target = services[handle->service];
    if (target.disabled)
        return Fail(kErrorServiceDisabled);
    if (target.state != SERVICE_STOPPED)
        return Fail(kErrorServiceAlreadyRunning);
    ++startRequests_;
    target.state = SERVICE_RUNNING;
    return 1;
}

BOOL Manager::ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
    if (Begin(Call::ControlService))
        return Fail(pendingFailure_->error);
    const Handle* handle = Lookup(service);
    if (!handle || handle->isManager)
        return Fail(kErrorInvalidHandle);
    if (control != SERVICE_CONTROL_STOP || !status)
        return Fail(kErrorInvalidParameter);
    if (!(handle->access & SERVICE_STOP))
        return Fail(kErrorAccessDenied);
    Service& target = services[handle->service];
    if (target.state == SERVICE_STOPPED)
        return Fail(kErrorServiceNotActive);
    if (target.state == SERVICE_STOP_PENDING)
        return Fail(kErrorServiceCannotAcceptCtrl);
    if (!target.acceptsStop)
        return Fail(kErrorInvalidServiceControl);
    ++stopRequests_;
    if (target.neverStops || target.stopPendingQueries > 0) {
        target.state = SERVICE_STOP_PENDING;
        target.pendingLeft = target.stopPendingQueries;
    } else {
        target.state = SERVICE_STOPPED;
    }
    *status = StatusOf(target);
    return 1;
}

BOOL Manager::QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
    if (Begin(Call::QueryServiceStatus))
        return Fail(pendingFailure_->error);
    const Handle* handle = Lookup(service);
    if (!handle || handle->isManager)
        return Fail(kErrorInvalidHandle);
    if (!status)
        return Fail(kErrorInvalidParameter);
    if (!(handle->access & SERVICE_QUERY_STATUS))
        return Fail(kErrorAccessDenied);
    Service& target = services[handle->service];
    if (target.state == SERVICE_STOP_PENDING && !target.neverStops) {
        if (target.pendingLeft == 0)
            target.state = SERVICE_STOPPED;
        else
            --target.pendingLeft;
    }
    *status = StatusOf(target);
    return 1;
}

BOOL Manager::CloseServiceHandle(SC_HANDLE handle) {
    const bool scripted = Begin(Call::CloseServiceHandle);
    if (!handle) {
        ++nullHandlesClosed_;
        return Fail(kErrorInvalidHandle);
    }
    Handle* open = Lookup(handle);
    if (!open)
        return Fail(kErrorInvalidHandle);
    // Even a close that reports an error releases the handle.
    open->open = false;
    if (!open->isManager)
        ++serviceHandlesClosed_;
    return scripted ? Fail(pendingFailure_->error) : 1;
}

namespace {
std::unique_ptr<Manager> current = std::make_unique<Manager>();
}

Manager& Get() {
    return *current;
}

void Reset() {
    current = std::make_unique<Manager>();
    ResetFiles();
}

} // namespace sim

SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access) {
    return sim::Get().OpenSCManager(machine, database, access);
}

BOOL EnumServicesStatusA(SC_HANDLE manager, DWORD type, DWORD state, LPENUM_SERVICE_STATUSA buffer,
                         DWORD size, LPDWORD bytesNeeded, LPDWORD returned, LPDWORD resume) {
    return sim::Get().EnumServicesStatus(manager, type, state, buffer, size, bytesNeeded, returned,
                                         resume);
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
    return sim::Get().OpenService(manager, name, access);
}

BOOL StartServiceA(SC_HANDLE service, DWORD argc, LPCSTR* argv) {
    return sim::Get().StartService(service, argc, argv);
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    return sim::Get().ControlService(service, control, status);
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    return sim::Get().QueryServiceStatus(service, status);
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    return sim::Get().CloseServiceHandle(handle);
}

DWORD GetLastError() {
    return sim::Get().lastError;
}

void SetLastError(DWORD error) {
    sim::Get().lastError = error;
}
