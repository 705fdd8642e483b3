// A blocking call on a worker thread, while the window's thread serves its windows as in a
// pause. Whichever side lets go of the call last releases it: the window's thread when the
// call returned in time, the worker when the window stopped waiting first.
#include "../background_call.h"
#include "../peer.h"
#include "../serve_until_returned.h"
#include "win32_peer.h"

#include <atomic>
#include <exception>
#include <memory>

namespace win32 {
namespace {

enum class Course { Running, Returned, Abandoned };

// What the two threads share; each holds it for as long as it needs it.
struct BackgroundRun {
    std::shared_ptr<TBackgroundCall> call;
    HANDLE returned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The one who comes second learns here what the other did.
    std::atomic<Course> course{Course::Running};
    std::exception_ptr failure;

    BackgroundRun() = default;
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;
    ~BackgroundRun() {
        if (returned)
            CloseHandle(returned);
    }
};

DWORD WINAPI RunOnWorker(void* parameter) {
    std::unique_ptr<std::shared_ptr<BackgroundRun>> handed(
        static_cast<std::shared_ptr<BackgroundRun>*>(parameter));
    BackgroundRun& run = **handed;
    try {
        run.call->Run();
    } catch (...) {
        run.failure = std::current_exception();
    }
    if (run.course.exchange(Course::Returned) == Course::Abandoned) {
        // Nobody reads the results now; nothing may escape a thread's function.
        try {
            run.call->Abandoned();
        } catch (...) {
        }
    }
    SetEvent(run.returned);
    return 0;
}

} // namespace
} // namespace win32

namespace peer {

bool WaitForBackgroundCall(const std::shared_ptr<TBackgroundCall>& call,
                           unsigned long long limitMs) {
    auto run = std::make_shared<win32::BackgroundRun>();
    if (!run->returned)
        throw win32::Win32Error("Ereignis fuer den Hintergrundaufruf kann nicht angelegt werden");
    run->call = call;
    auto handed = std::make_unique<std::shared_ptr<win32::BackgroundRun>>(run);
    const HANDLE thread = CreateThread(nullptr, 0, win32::RunOnWorker, handed.get(), 0, nullptr);
    if (!thread)
        throw win32::Win32Error("Hintergrundaufruf kann nicht gestartet werden");
    handed.release();
    CloseHandle(thread);
    const bool returned = ServeUntilReturned(
        [&run](unsigned long long limit) { return win32::ServeCommandWait(run->returned, limit); },
        limitMs);
    if (!returned && run->course.exchange(win32::Course::Abandoned) == win32::Course::Running)
        return false;
    // Returned, if only just now: its results and its failure are written.
    if (run->failure)
        std::rethrow_exception(run->failure);
    return true;
}

} // namespace peer
