#pragma once
// The file calls of the native build: the real file system of the machine the tests run on
// (on Linux "c:\dienste.txt" is a file of that name in the current folder), reached through
// the C runtime, with the answers of the Windows calls, scripted failures and a record of
// every call, so that a test sees what the program did after each failure.
#include "windows_api.h"

#include <cstdint>
#include <functional>
#include <map>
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
    GetFileInformationByHandle,
    GetSecurityInfo,
    GetSecurityDescriptorControl,
    SetSecurityInfo,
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

// A file's DACL as the simulation keeps it: the entries set on the file itself ("who:rights"),
// and whether it is protected from the folder's inheritable ones (folderEntries), which an
// unprotected DACL holds after its own.
struct Dacl {
    bool isProtected = false;
    std::vector<std::string> own;
    bool operator==(const Dacl&) const = default;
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
    // What the folder hands every file in it that does not refuse inheritance.
    std::vector<std::string> folderEntries = {"SYSTEM:F", "Administrators:F", "Users:RX"};
    // A rename onto a read-only file: refused with ERROR_ACCESS_DENIED, as on Windows, or
    // done, as Wine 8 does it (measured, docs/wine.md).
    bool renameReplacesReadOnly = false;
    // The DACLs set on files, by name; a name without one has the folder's entries only. A
    // rename takes its file's DACL along.
    std::map<std::string, Dacl> dacls;

    Dacl DaclOf(const std::string& name) const;
    // Security descriptors handed out by GetSecurityInfo and not yet given back by LocalFree.
    int DescriptorsHeld() const { return static_cast<int>(descriptors_.size()); }

    const std::vector<FileCallMade>& Made() const { return made_; }
    int Calls(FileCall call) const;
    int HandlesOpen() const { return static_cast<int>(open_.size()); }

    BOOLEAN GenRandom(PVOID buffer, ULONG length);
    HANDLE Create(LPCSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags);
    BOOL Write(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written);
    BOOL Flush(HANDLE file);
    BOOL Close(HANDLE file);
    BOOL Information(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
    DWORD GetSecurity(HANDLE file, SECURITY_INFORMATION which, PACL* dacl,
                      PSECURITY_DESCRIPTOR* descriptor);
    BOOL DescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL* control);
    DWORD SetSecurity(HANDLE file, SECURITY_INFORMATION which, PACL dacl);
    HLOCAL Free(HLOCAL memory);
    BOOL Move(LPCSTR from, LPCSTR to, DWORD flags);
    BOOL Delete(LPCSTR name);

private:
    // The scripted failure of the call about to be made, if any.
    const FileFailure* Begin(FileCall call) const;
    // Records the call's outcome and sets the last error where it failed.
    BOOL End(FileCall call, LPCSTR name, bool ok, DWORD error = 0);

    // A handle: the descriptor of its data (-1 where it was opened for no data), the name of
    // what it opened (a link's target where it followed one), the access it was given.
    struct OpenFile {
        HANDLE handle;
        int descriptor;
        std::string name;
        DWORD access;
    };
    OpenFile* Lookup(HANDLE handle);
    // A security call's start: its scripted failure, the handle and the right it needs; the
    // error it fails with, or 0.
    DWORD SecurityBegin(FileCall call, HANDLE file, DWORD right, OpenFile*& open);
    // Records it; these calls answer with their error, never through the last error.
    DWORD SecurityEnd(FileCall call, const OpenFile* open, DWORD error);
    HANDLE Opened(int descriptor, const std::string& name, DWORD access);

    std::vector<FileCallMade> made_;
    std::vector<OpenFile> open_;
    std::vector<void*> descriptors_;
    std::uintptr_t nextHandle_ = 0x100;
    unsigned char counter_ = 0;
};

Files& GetFiles();
// A fresh file layer; sim::Reset() makes one too.
void ResetFiles();

} // namespace sim
