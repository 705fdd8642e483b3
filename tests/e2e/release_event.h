// The event that lets a "hang" test service finish its stop at last: the service creates it,
// the probe's "release" sets it, so that a case can bring the service back afterwards.
#pragma once

#include <windows.h>

#include <string>

inline std::string release_event_name(const std::string& service) {
    return "Global\\e2e_testservice_release_" + service;
}

// Who may use the event: SYSTEM, which the service runs as, and the administrators, whom the
// probe runs as. Created with default security, the event would admit only what a
// LocalSystem service's token grants by default, SYSTEM alone: the probe's OpenEvent would
// then fail with error 5.
inline constexpr char kReleaseEventSddl[] = "D:(A;;GA;;;SY)(A;;GA;;;BA)";

// A manual-reset event of that name with that security; nullptr with GetLastError() set when
// it cannot be made.
HANDLE create_release_event(const std::string& name);
