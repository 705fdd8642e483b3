#pragma once
// The file calls of the native build: the real file system of the machine the tests run on
// (on Linux "c:\dienste.txt" is a file of that name in the current folder), reached through
// the C runtime, with the answers of the Windows calls, scripted failures and a record of
// every call, so that a test sees what the program did after each failure.
#include "windows_api.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class FileCall {
    RtlGenRandom,
    CreateFile,
    WriteFile,
    FlushFileBuffers,
    CloseHandle,
    GetFileAttributes,
    ReplaceFile,
    MoveFileEx,
    DeleteFile,
};

// Makes the `occurrence`-th call (1-based) of a kind fail with `error` without touching the
// disk. A failing WriteFile writes `written` bytes and reports them; with `error` 0 it
// reports success all the same, as a write that loses bytes silently.
struct FileFailure {
    FileCall call;
    int occurrence;
    DWORD error;
    DWORD written = 0;
};

// One call as the program made it: its kind, the file it names (the first name for the
// calls with two), and whether it succeeded.
struct FileCallMade {
    FileCall call;
    std::string name;
    bool ok;
};

class Files {
public:
    Files() = default;
    // Handles a test left open are closed; their files stay for the test's folder to remove.
    ~Files();
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    std::vector<FileFailure> failures;
    // Bytes the disk still takes; a write beyond them writes what fits and fails with
    // ERROR_DISK_FULL, as a full volume does. Empty: no limit but the disk's own.
    std::optional<std::uint64_t> spaceLeft;
    // The bytes RtlGenRandom hands out; by default a counter, so each call differs.
    std::function<void(unsigned char* bytes, size_t count)> random;

    const std::vector<FileCallMade>& Made() const { return made_; }
    int Calls(FileCall call) const;
    int HandlesOpen() const { return static_cast<int>(open_.size()); }

    BOOLEAN GenRandom(PVOID buffer, ULONG length);
    HANDLE Create(LPCSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags);
    BOOL Write(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written);
    BOOL Flush(HANDLE file);
    BOOL Close(HANDLE file);
    DWORD Attributes(LPCSTR name);
    BOOL Replace(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags);
    BOOL Move(LPCSTR from, LPCSTR to, DWORD flags);
    BOOL Delete(LPCSTR name);

private:
    // The scripted failure of the call about to be made, if any.
    const FileFailure* Begin(FileCall call) const;
    // Records the call's outcome and sets the last error where it failed.
    BOOL End(FileCall call, LPCSTR name, bool ok, DWORD error = 0);

    struct OpenFile {
        HANDLE handle;
        int descriptor;
        std::string name;
    };
    OpenFile* Lookup(HANDLE handle);

    std::vector<FileCallMade> made_;
    std::vector<OpenFile> open_;
    std::uintptr_t nextHandle_ = 0x100;
    unsigned char counter_ = 0;
};

Files& GetFiles();
// A fresh file layer; sim::Reset() makes one too.
void ResetFiles();

} // namespace sim
