#pragma once
// Where the system calls into the program: a window procedure, a hook procedure. An exception
// must not unwind back through the system's frames: 64-bit Windows ends the process when one
// crosses a call from the kernel into user mode, for a program whose manifest names Windows 7
// or later.
#include "application.h"

// Runs the body of such a procedure. An exception escaping it is shown in the application's
// standard error box, as an event handler's is, and `failed` is returned in its place.
template <class Result, class Body> Result CalledBySystem(Result failed, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        Application->ShowCurrentException();
        return failed;
    }
}
