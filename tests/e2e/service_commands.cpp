// The probe's commands that administer the machine's services: register, start, stop, delete
// and enumerate them as the tests' fixtures need, read their states, and remove every test
// service again.
#include "failure.h"
#include "hex_text.h"
#include "probe_command.h"
#include "release_event.h"
#include "service_enumeration.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The test services' program, as it appears in a registered command line (lower case).
constexpr char kTestServiceProgram[] = "e2e_testservice.exe";
constexpr char kDebugPrivilege[] = "SeDebugPrivilege"; // SE_DEBUG_NAME, in either character set

class ScHandle {
public:
    explicit ScHandle(SC_HANDLE h) : h_(h) {}
    ScHandle(ScHandle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    ~ScHandle() {
        if (h_)
            CloseServiceHandle(h_);
    }
    SC_HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    SC_HANDLE h_;
};

std::string error_text(const char* call) {
    return std::string(call) + " failed, error " + std::to_string(GetLastError());
}

ScHandle open_manager() {
    ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        fail(error_text("OpenSCManagerA"));
    return manager;
}

ScHandle open_service(const ScHandle& manager, const char* name) {
    ScHandle service(OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS));
    if (!service)
        fail(error_text("OpenServiceA"));
    return service;
}

void print_services(DWORD type, const char* tag) {
    ScHandle manager = open_manager();
    for (const ServiceEntry& entry : EnumerateServices(manager.get(), type))
        std::printf("%s %s %s %lu %lu\n", tag, hex(entry.key).c_str(), hex(entry.display).c_str(),
                    entry.state, entry.type);
}

SC_HANDLE create_service(const ScHandle& manager, const std::string& name,
                         const std::string& display, const std::string& command) {
    return CreateServiceA(manager.get(), name.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                          SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                          command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
}

using Args = char**;

// Sends a stop request and returns at once, leaving the service in whatever state follows.
void cmd_stop(Args a) {
    ScHandle manager = open_manager();
    ScHandle service = open_service(manager, a[0]);
    SERVICE_STATUS status = {};
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status))
        fail(error_text("ControlService"));
    std::printf("STOPPING %s %lu\n", a[0], status.dwCurrentState);
}

void cmd_enum(Args) {
    print_services(SERVICE_WIN32, "SVC");
    print_services(SERVICE_DRIVER, "DRV");
}

void cmd_state(Args a) {
    std::printf("STATE %s %lu\n", a[0], service_state(a[0]));
}

void cmd_wait_state(Args a) {
    DWORD want = number(a[1]);
    DWORD timeout = number(a[2]);
    DWORD seen = 0;
    if (!poll(timeout, [&] { return (seen = service_state(a[0])) == want; }))
        fail(std::string("service ") + a[0] + " is in state " + std::to_string(seen) + ", not " +
             a[1]);
    std::printf("STATE %s %lu\n", a[0], seen);
}

void cmd_create(Args a) {
    ScHandle manager = open_manager();
    ScHandle service(create_service(manager, a[0], unhex(a[1]), unhex(a[2])));
    if (!service)
        fail(error_text("CreateServiceA"));
    std::printf("CREATED %s\n", a[0]);
}

// Services PREFIX0000.. with display names "DISPLAY NNNN", all running COMMAND. Services
// that exist already get the display name: the same set serves several name lengths.
void cmd_many(Args a) {
    ScHandle manager = open_manager();
    unsigned long count = number(a[1]);
    std::string display_prefix = unhex(a[2]);
    std::string command = unhex(a[3]);
    for (unsigned long i = 0; i < count; ++i) {
        char name[64], suffix[16];
        std::snprintf(name, sizeof name, "%s%04lu", a[0], i);
        std::snprintf(suffix, sizeof suffix, " %04lu", i);
        std::string display = display_prefix + suffix;
        ScHandle created(create_service(manager, name, display, command));
        if (created)
            continue;
        if (GetLastError() != ERROR_SERVICE_EXISTS)
            fail(error_text("CreateServiceA") + " for " + name);
        ScHandle service = open_service(manager, name);
        if (!ChangeServiceConfigA(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                  SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, display.c_str()))
            fail(error_text("ChangeServiceConfigA") + " for " + name);
    }
    std::printf("MANY %lu\n", count);
}

// One EnumServicesStatusA call with a buffer of the given size, as a program would make
// it: shows whether the manager keeps the contract for the services registered now.
void cmd_enum_raw(Args a) {
    ScHandle manager = open_manager();
    std::vector<char> buffer(number(a[0]));
    DWORD needed = 0, count = 0, resume = 0;
    SetLastError(0);
    BOOL ok = EnumServicesStatusA(manager.get(), SERVICE_WIN32, SERVICE_STATE_ALL,
                                  reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.data()),
                                  static_cast<DWORD>(buffer.size()), &needed, &count, &resume);
    DWORD error = GetLastError();
    std::printf("RAW %d %lu %lu %lu %lu\n", ok ? 1 : 0, error, needed, count, resume);
}

void cmd_delete(Args a) {
    ScHandle manager = open_manager();
    ScHandle service = open_service(manager, a[0]);
    if (!DeleteService(service.get()))
        fail(error_text("DeleteService"));
    std::printf("DELETED %s\n", a[0]);
}

void cmd_start(Args a) {
    ScHandle manager = open_manager();
    ScHandle service = open_service(manager, a[0]);
    if (!StartServiceA(service.get(), 0, nullptr))
        fail(error_text("StartServiceA"));
    std::printf("STARTED %s\n", a[0]);
}

// A "hang" test service stuck in stop-pending finishes its stop: the fixture comes back.
void cmd_release(Args a) {
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, release_event_name(a[0]).c_str());
    if (!event)
        fail(error_text("OpenEventA") + " (is " + a[0] + " a running \"hang\" test service?)");
    const BOOL set = SetEvent(event);
    CloseHandle(event);
    if (!set)
        fail(error_text("SetEvent"));
    std::printf("RELEASED %s\n", a[0]);
}

// Whether the service runs the suite's test service program: only those are ever removed.
bool is_test_service(const ScHandle& manager, const std::string& name) {
    ScHandle service(OpenServiceA(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG));
    if (!service)
        return false;
    DWORD needed = 0;
    QueryServiceConfigA(service.get(), nullptr, 0, &needed);
    std::vector<char> buffer(needed + 1);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    if (!QueryServiceConfigA(service.get(), config, static_cast<DWORD>(buffer.size()), &needed) ||
        !config->lpBinaryPathName)
        return false;
    std::string command = config->lpBinaryPathName;
    for (char& c : command)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return command.find(kTestServiceProgram) != std::string::npos;
}

// Ends a test service: a stop request, a "hang" one let go, and a process that still runs
// after that (one that takes no stop) ended; then the service is deleted.
void remove_test_service(const ScHandle& manager, const std::string& name) {
    ScHandle service(OpenServiceA(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
    if (!service)
        fail(error_text("OpenServiceA") + " for " + name);
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    auto query = [&] {
        return QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                                    reinterpret_cast<BYTE*>(&status), sizeof status, &needed);
    };
    if (query() && status.dwCurrentState != SERVICE_STOPPED) {
        if (HANDLE event =
                OpenEventA(EVENT_MODIFY_STATE, FALSE, release_event_name(name).c_str())) {
            SetEvent(event);
            CloseHandle(event);
        }
        SERVICE_STATUS stop = {};
        ControlService(service.get(), SERVICE_CONTROL_STOP, &stop);
        if (!poll(5000, [&] { return query() && status.dwCurrentState == SERVICE_STOPPED; }) &&
            status.dwProcessId) {
            if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, status.dwProcessId)) {
                TerminateProcess(process, 1);
                CloseHandle(process);
            }
        }
    }
    if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
        fail(error_text("DeleteService") + " for " + name);
    std::printf("DELETED %s\n", name.c_str());
}

// Enables a privilege the process's token holds but has disabled; whether that worked.
bool enable_privilege(const char* name) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // AdjustTokenPrivileges succeeds also where the token lacks the privilege; the last error
    // tells.
    const bool enabled = LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid) &&
                         AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                         GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return enabled;
}

void cmd_remove_test_services(Args) {
    // A service's process runs as SYSTEM: an administrator may end it only with the debug
    // privilege enabled, which an elevated token holds but has disabled.
    std::printf("PRIVILEGE %s %d\n", kDebugPrivilege, enable_privilege(kDebugPrivilege) ? 1 : 0);
    ScHandle manager = open_manager();
    for (const ServiceEntry& entry : EnumerateServices(manager.get(), SERVICE_WIN32))
        if (is_test_service(manager, entry.key))
            remove_test_service(manager, entry.key);
    std::printf("REMOVED\n");
}

const Command kCommands[] = {
    {"enum", 0, cmd_enum, "all Win32 services (SVC) and drivers (DRV) in the manager's order"},
    {"state", 1, cmd_state, "SERVICE  current state (0: cannot be queried)"},
    {"wait-state", 3, cmd_wait_state, "SERVICE STATE TIMEOUT_MS  wait for a state"},
    {"create", 3, cmd_create, "NAME DISPLAY_HEX COMMAND_HEX  register a demand-start service"},
    {"many", 4, cmd_many,
     "PREFIX COUNT DISPLAY_HEX COMMAND_HEX  register COUNT services or rename them"},
    {"enum-raw", 1, cmd_enum_raw, "BYTES  one EnumServicesStatusA call with that buffer"},
    {"delete", 1, cmd_delete, "NAME  delete a service"},
    {"start", 1, cmd_start, "NAME  start a service"},
    {"stop", 1, cmd_stop, "NAME  send a stop request, do not wait"},
    {"release", 1, cmd_release, "NAME  let a stop-pending \"hang\" test service stop"},
    {"remove-test-services", 0, cmd_remove_test_services,
     "stop and delete every service whose program is e2e_testservice.exe"},
};

} // namespace

DWORD service_state(const char* name) {
    ScHandle manager = open_manager();
    ScHandle service(OpenServiceA(manager.get(), name, SERVICE_QUERY_STATUS));
    if (!service)
        return 0;
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service.get(), &status))
        return 0;
    return status.dwCurrentState;
}

std::span<const Command> service_commands() {
    return kCommands;
}
