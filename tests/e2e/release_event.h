// The event that lets a "hang" test service finish its stop at last: the service creates it,
// the probe's "release" sets it, so that a case can bring the service back afterwards.
#pragma once

#include <string>

inline std::string release_event_name(const std::string& service) {
    return "Global\\e2e_testservice_release_" + service;
}
