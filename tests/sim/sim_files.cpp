#include "sim_files.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace sim {

namespace {

namespace fs = std::filesystem;

constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorWriteFault = 29;
constexpr DWORD kErrorSharingViolation = 32;
constexpr DWORD kErrorFileExists = 80;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorDiskFull = 112;
constexpr DWORD kErrorAlreadyExists = 183;
constexpr DWORD kErrorUnableToRemoveReplaced = 1175;
constexpr DWORD kErrorUnableToMoveReplacement = 1176;
constexpr DWORD kErrorUnableToMoveReplacement2 = 1177;

DWORD ErrorOf(int error) {
    switch (error) {
    case EEXIST:
        return kErrorFileExists;
    case ENOENT:
        return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
        return kErrorAccessDenied;
    case ENOSPC:
        return kErrorDiskFull;
    default:
        return kErrorWriteFault;
    }
}

DWORD ErrorOf(const std::error_code& error) {
    return ErrorOf(error.value());
}

#ifdef _WIN32
// Share mode 0 as the program asks: no other handle on the file while it is open.
int CreateExclusive(const char* name) {
    int descriptor = -1;
    _sopen_s(&descriptor, name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYRW,
             _S_IREAD | _S_IWRITE);
    return descriptor;
}
long WriteTo(int descriptor, const void* bytes, DWORD count) {
    return _write(descriptor, bytes, count);
}
int FlushOut(int descriptor) {
    return _commit(descriptor);
}
int CloseDescriptor(int descriptor) {
    return _close(descriptor);
}
// ReplaceFile opens the file it replaces for writing, which a handle that shares no writes
// refuses.
bool HeldByAnother(const char* name) {
    int descriptor = -1;
    if (_sopen_s(&descriptor, name, _O_WRONLY | _O_BINARY, _SH_DENYNO, 0) != 0)
        return errno == EACCES;
    _close(descriptor);
    return false;
}
#else
// O_EXCL never follows a link: a name taken by anything, a dangling link too, fails.
int CreateExclusive(const char* name) {
    return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
long WriteTo(int descriptor, const void* bytes, DWORD count) {
    return static_cast<long>(::write(descriptor, bytes, count));
}
int FlushOut(int descriptor) {
    return ::fsync(descriptor);
}
int CloseDescriptor(int descriptor) {
    return ::close(descriptor);
}
bool HeldByAnother(const char*) {
    return false;
}
#endif

} // namespace

Files::~Files() {
    for (const OpenFile& file : open_)
        CloseDescriptor(file.descriptor);
}

int Files::Calls(FileCall call) const {
    return static_cast<int>(std::ranges::count_if(
        made_, [call](const FileCallMade& made) { return made.call == call; }));
}

const FileFailure* Files::Begin(FileCall call) const {
    const int occurrence = Calls(call) + 1;
    for (const FileFailure& failure : failures)
        if (failure.call == call && failure.occurrence == occurrence) {
            return &failure;
        }
    return nullptr;
}

BOOL Files::End(FileCall call, LPCSTR name, bool ok, DWORD error) {
    made_.push_back({call, name ? name : "", ok});
    if (!ok)
        SetLastError(error);
    return ok ? 1 : 0;
}

Files::OpenFile* Files::Lookup(HANDLE handle) {
    const auto found = std::ranges::find_if(
        open_, [handle](const OpenFile& file) { return file.handle == handle; });
    return found == open_.end() ? nullptr : &*found;
}

BOOLEAN Files::GenRandom(PVOID buffer, ULONG length) {
    if (const FileFailure* failure = Begin(FileCall::RtlGenRandom))
        return static_cast<BOOLEAN>(End(FileCall::RtlGenRandom, nullptr, false, failure->error));
    auto* bytes = static_cast<unsigned char*>(buffer);
    if (random)
        random(bytes, length);
    else
        for (ULONG i = 0; i < length; ++i)
            bytes[i] = ++counter_;
    End(FileCall::RtlGenRandom, nullptr, true);
    return 1;
}

HANDLE Files::Create(LPCSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    if (const FileFailure* failure = Begin(FileCall::CreateFile)) {
        End(FileCall::CreateFile, name, false, failure->error);
        return INVALID_HANDLE_VALUE;
    }
    // The one way the program creates a file; anything else is a fault of the program.
    if (access != GENERIC_WRITE || share != 0 || disposition != CREATE_NEW ||
        !(flags & FILE_FLAG_OPEN_REPARSE_POINT)) {
        End(FileCall::CreateFile, name, false, kErrorInvalidParameter);
        return INVALID_HANDLE_VALUE;
    }
    const int descriptor = CreateExclusive(name);
    if (descriptor < 0) {
        End(FileCall::CreateFile, name, false, ErrorOf(errno));
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(nextHandle_++ * 16);
    open_.push_back({handle, descriptor, name});
    End(FileCall::CreateFile, name, true);
    return handle;
}

BOOL Files::Write(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written) {
    OpenFile* open = Lookup(file);
    *written = 0;
    const std::string name = open ? open->name : "";
    const FileFailure* failure = Begin(FileCall::WriteFile);
    if (!open)
        return End(FileCall::WriteFile, nullptr, false, kErrorInvalidHandle);
    DWORD allowed = failure ? std::min(count, failure->written) : count;
    DWORD error = failure ? failure->error : 0;
    if (spaceLeft && *spaceLeft < allowed) {
        allowed = static_cast<DWORD>(*spaceLeft);
        error = kErrorDiskFull;
    }
    const long done = allowed == 0 ? 0 : WriteTo(open->descriptor, bytes, allowed);
    if (done < 0)
        return End(FileCall::WriteFile, name.c_str(), false, ErrorOf(errno));
    *written = static_cast<DWORD>(done);
    if (spaceLeft)
        *spaceLeft -= *written;
    // A scripted failure without an error reports success with its short count.
    const bool reportsSuccess = failure && failure->error == 0 && error == 0;
    if (*written < count && error == 0 && !reportsSuccess)
        error = kErrorDiskFull;
    return End(FileCall::WriteFile, name.c_str(), error == 0, error);
}

BOOL Files::Flush(HANDLE file) {
    OpenFile* open = Lookup(file);
    const std::string name = open ? open->name : "";
    if (const FileFailure* failure = Begin(FileCall::FlushFileBuffers))
        return End(FileCall::FlushFileBuffers, name.c_str(), false, failure->error);
    if (!open)
        return End(FileCall::FlushFileBuffers, nullptr, false, kErrorInvalidHandle);
    const bool ok = FlushOut(open->descriptor) == 0;
    return End(FileCall::FlushFileBuffers, name.c_str(), ok, ok ? 0 : ErrorOf(errno));
}

BOOL Files::Close(HANDLE file) {
    OpenFile* open = Lookup(file);
    const std::string name = open ? open->name : "";
    if (!open)
        return End(FileCall::CloseHandle, nullptr, false, kErrorInvalidHandle);
    // A close that fails still gives the handle up, as on Windows.
    const int descriptor = open->descriptor;
    std::erase_if(open_, [file](const OpenFile& f) { return f.handle == file; });
    const int closed = CloseDescriptor(descriptor);
    if (const FileFailure* failure = Begin(FileCall::CloseHandle))
        return End(FileCall::CloseHandle, name.c_str(), false, failure->error);
    return End(FileCall::CloseHandle, name.c_str(), closed == 0, closed == 0 ? 0 : ErrorOf(errno));
}

DWORD Files::Attributes(LPCSTR name) {
    if (const FileFailure* failure = Begin(FileCall::GetFileAttributes)) {
        End(FileCall::GetFileAttributes, name, false, failure->error);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::error_code error;
    const fs::file_status link = fs::symlink_status(name, error);
    if (!fs::exists(link)) {
        End(FileCall::GetFileAttributes, name, false, kErrorFileNotFound);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (fs::is_symlink(link)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        if (fs::is_directory(fs::status(name, error)))
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (fs::is_directory(link)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else {
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
        // A file nobody may write, as the DOS read-only attribute shows on this system.
        if ((link.permissions() & fs::perms::owner_write) == fs::perms::none)
            attributes |= FILE_ATTRIBUTE_READONLY;
    }
    End(FileCall::GetFileAttributes, name, true);
    return attributes;
}

BOOL Files::Replace(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD /*flags*/) {
    const FileFailure* failure = Begin(FileCall::ReplaceFile);
    // The one failure that leaves the replaced file under the backup's name.
    const bool failsAfterBackup = failure && failure->error == kErrorUnableToMoveReplacement2;
    if (failure && !failsAfterBackup)
        return End(FileCall::ReplaceFile, replaced, false, failure->error);
    std::error_code error;
    const fs::file_status target = fs::symlink_status(replaced, error);
    if (!fs::exists(target) || !fs::exists(fs::symlink_status(replacement, error)))
        return End(FileCall::ReplaceFile, replaced, false, kErrorFileNotFound);
    // The file replaced is opened for writing first: a folder, a read-only file and one that
    // another program holds all refuse it, and stay as they are.
    if (fs::is_directory(target) ||
        (target.permissions() & fs::perms::owner_write) == fs::perms::none)
        return End(FileCall::ReplaceFile, replaced, false, kErrorAccessDenied);
    if (HeldByAnother(replaced))
        return End(FileCall::ReplaceFile, replaced, false, kErrorUnableToRemoveReplaced);
    if (backup) {
        if (fs::exists(fs::symlink_status(backup, error)))
            return End(FileCall::ReplaceFile, replaced, false, kErrorUnableToRemoveReplaced);
        fs::rename(replaced, backup, error);
        if (error)
            return End(FileCall::ReplaceFile, replaced, false, kErrorUnableToRemoveReplaced);
    }
    if (failsAfterBackup)
        return End(FileCall::ReplaceFile, replaced, false, failure->error);
    fs::rename(replacement, replaced, error);
    if (error && backup)
        return End(FileCall::ReplaceFile, replaced, false, kErrorUnableToMoveReplacement2);
    return End(FileCall::ReplaceFile, replaced, !error, error ? kErrorUnableToMoveReplacement : 0);
}

BOOL Files::Move(LPCSTR from, LPCSTR to, DWORD flags) {
    if (const FileFailure* failure = Begin(FileCall::MoveFileEx))
        return End(FileCall::MoveFileEx, from, false, failure->error);
    std::error_code error;
    const fs::file_status target = fs::symlink_status(to, error);
    if (fs::exists(target) && !(flags & MOVEFILE_REPLACE_EXISTING))
        return End(FileCall::MoveFileEx, from, false, kErrorAlreadyExists);
    if (fs::is_directory(target))
        return End(FileCall::MoveFileEx, from, false, kErrorAccessDenied);
    fs::rename(from, to, error);
    return End(FileCall::MoveFileEx, from, !error, error ? ErrorOf(error) : 0);
}

BOOL Files::Delete(LPCSTR name) {
    if (const FileFailure* failure = Begin(FileCall::DeleteFile))
        return End(FileCall::DeleteFile, name, false, failure->error);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(name, error);
    if (!fs::exists(status))
        return End(FileCall::DeleteFile, name, false, kErrorFileNotFound);
    if (fs::is_directory(status))
        return End(FileCall::DeleteFile, name, false, kErrorAccessDenied);
    fs::remove(name, error);
    return End(FileCall::DeleteFile, name, !error, error ? ErrorOf(error) : 0);
}

namespace {
std::unique_ptr<Files> currentFiles = std::make_unique<Files>();
} // namespace

Files& GetFiles() {
    return *currentFiles;
}

void ResetFiles() {
    currentFiles = std::make_unique<Files>();
}

} // namespace sim

BOOLEAN RtlGenRandom(PVOID buffer, ULONG length) {
    return sim::GetFiles().GenRandom(buffer, length);
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES /*security*/,
                   DWORD disposition, DWORD flags, HANDLE /*templateFile*/) {
    return sim::GetFiles().Create(name, access, share, disposition, flags);
}

BOOL WriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written,
               LPOVERLAPPED /*overlapped*/) {
    return sim::GetFiles().Write(file, bytes, count, written);
}

BOOL FlushFileBuffers(HANDLE file) {
    return sim::GetFiles().Flush(file);
}

BOOL CloseHandle(HANDLE object) {
    return sim::GetFiles().Close(object);
}

DWORD GetFileAttributesA(LPCSTR name) {
    return sim::GetFiles().Attributes(name);
}

BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags,
                  LPVOID /*exclude*/, LPVOID /*reserved*/) {
    return sim::GetFiles().Replace(replaced, replacement, backup, flags);
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    return sim::GetFiles().Move(from, to, flags);
}

BOOL DeleteFileA(LPCSTR name) {
    return sim::GetFiles().Delete(name);
}
