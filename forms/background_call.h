#pragma once
// A call that may block for long (a request to another process), made on a worker thread so
// that the window's thread keeps serving its windows meanwhile.
#include <limits>

class TBackgroundCall {
public:
    virtual ~TBackgroundCall() = default;

    // On the worker thread. It touches nothing but the object's own members: the window's
    // thread may have stopped waiting for it and gone on.
    virtual void Run() = 0;
    // On the worker thread, after Run, when the window's thread stopped waiting before Run
    // returned: releases what Run's results hold, since nobody will read them.
    virtual void Abandoned() {}

    // A wait with no limit of its own: it ends when Run returns.
    static constexpr unsigned long long kNoLimit = std::numeric_limits<unsigned long long>::max();
};
