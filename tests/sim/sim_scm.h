#pragma once
// The simulated service manager behind the native build: an in-memory service database
// whose calls behave like the real manager's, with scripted failures and handle counts.
#include "windows_api.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Service {
    std::string name;
    std::string displayName;
    DWORD type = SERVICE_WIN32_OWN_PROCESS;
    DWORD state = SERVICE_STOPPED;
    bool acceptsStop = true;
    bool disabled = false;
    // After an accepted stop request the service reports stop-pending for this many queries.
    int stopPendingQueries = 0;
    // Stays stop-pending for ever after an accepted stop request.
    bool neverStops = false;
    // Queries still to answer with stop-pending; kept by the manager.
    int pendingLeft = 0;
};

enum class Call {
    OpenSCManager,
    EnumServicesStatus,
    OpenService,
    StartService,
    ControlService,
    QueryServiceStatus,
    CloseServiceHandle,
};

// Makes the `occurrence`-th call (1-based) of a kind fail with `error`. For an enumeration
// call, `bytesNeeded` and `returned` are what it reports; the buffer stays untouched.
struct Failure {
    Call call;
    int occurrence;
    DWORD error;
    DWORD bytesNeeded = 0;
    DWORD returned = 0;
};

struct OpenRequest {
    std::string name;
    DWORD access;
};

class Manager {
public:
    std::vector<Service> services;
    std::vector<Failure> failures;
    // At most this many records per enumeration call, even where more would fit (0: no limit).
    std::function<DWORD(int call)> recordsPerCall;
    // The misbehaviour seen on some managers: more than fits gives "more data" with the
    // buffer untouched and the resume handle where it was.
    bool staleMoreData = false;
    // Replaces the resume handle that an enumeration call with more to come reports (`next`:
    // the honest one), to model a manager that stays or moves back. Calls count from 0.
    std::function<DWORD(int call, DWORD next)> resumeHandles;
    // Called at the start of every call with its kind, after it is counted; a test may throw
    // from it to model a call that raises instead of returning.
    std::function<void(Call)> onCall;
    // Called after an enumeration call has filled the buffer, before it returns; a test may
    // damage the records or the count to model a manager that hands out a broken batch.
    std::function<void(ENUM_SERVICE_STATUSA* buffer, DWORD size, DWORD* returned)> onBatch;

    int Calls(Call call) const;
    int ServiceHandlesOpen() const { return serviceHandlesOpened_ - serviceHandlesClosed_; }
    int ServiceHandlesOpened() const { return serviceHandlesOpened_; }
    int ServiceHandlesClosed() const { return serviceHandlesClosed_; }
    int NullHandlesClosed() const { return nullHandlesClosed_; }
    const std::vector<OpenRequest>& OpenRequests() const { return openRequests_; }
    int StartRequests() const { return startRequests_; }
    int StopRequests() const { return stopRequests_; }
    Service* Find(const std::string& name);

    // The API functions, called through the global ones.
    SC_HANDLE OpenSCManager(LPCSTR machine, LPCSTR database, DWORD access);
    BOOL EnumServicesStatus(SC_HANDLE manager, DWORD type, DWORD state,
                            ENUM_SERVICE_STATUSA* buffer, DWORD size, DWORD* bytesNeeded,
                            DWORD* returned, DWORD* resume);
    SC_HANDLE OpenService(SC_HANDLE manager, LPCSTR name, DWORD access);
    BOOL StartService(SC_HANDLE service, DWORD argc, LPCSTR* argv);
    BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
    BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
    BOOL CloseServiceHandle(SC_HANDLE handle);
    DWORD lastError = 0;

private:
    struct Handle {
        bool isManager;
        size_t service; // index into services
        DWORD access;
        bool open;
    };
    bool Begin(Call call);
    BOOL Fail(DWORD error);
    Handle* Lookup(SC_HANDLE handle);
    static SERVICE_STATUS StatusOf(const Service& service);

    std::map<Call, int> calls_;
    std::vector<std::unique_ptr<SC_HANDLE__>> handleStorage_;
    std::map<SC_HANDLE, Handle> handles_;
    std::optional<Failure> pendingFailure_;
    int serviceHandlesOpened_ = 0;
    int serviceHandlesClosed_ = 0;
    int nullHandlesClosed_ = 0;
    std::vector<OpenRequest> openRequests_;
    int startRequests_ = 0;
    int stopRequests_ = 0;
    int enumCalls_ = 0;
    // The services one enumeration delivers, fixed when it starts (resume handle 0), with
    // the bytes that each service and all behind it need: later batches neither scan the
    // database again nor add up the rest.
    struct Enumeration {
        DWORD type = 0;
        DWORD state = 0;
        size_t databaseSize = 0;
        std::vector<size_t> services;
        std::vector<DWORD> bytesFrom;
    };
    Enumeration enumeration_;
};

// The manager that the program's API calls reach; Reset() gives a fresh one, and a fresh
// file layer (sim_files.h).
Manager& Get();
void Reset();

} // namespace sim
