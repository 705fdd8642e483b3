#pragma once
// The wait for a worker's call on the window's thread, which must keep serving its windows
// whichever way the wait goes.
#include "background_call.h"

#include <exception>

// `serve(limitMs)` serves the windows as a command's wait does until the call returned (true)
// or the limit passed (false). When serving throws while the call still runs, the windows are
// served on, without a limit, until it returned: the caller then cleans up what the call uses.
// The first exception goes on from there; later ones are dropped.
template <class Serve> bool ServeUntilReturned(Serve&& serve, unsigned long long limitMs) {
    std::exception_ptr failure;
    try {
        return serve(limitMs);
    } catch (...) {
        failure = std::current_exception();
    }
    for (;;) {
        try {
            if (serve(TBackgroundCall::kNoLimit))
                break;
        } catch (...) {
        }
    }
    std::rethrow_exception(failure);
}
