#include "sim_files.h"

#include "sim_errors.h"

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
constexpr DWORD kErrorWriteFault = 29;
constexpr DWORD kErrorSharingViolation = 32;
constexpr DWORD kErrorFileExists = 80;
constexpr DWORD kErrorDiskFull = 112;
constexpr DWORD kErrorAlreadyExists = 183;
constexpr DWORD kErrorCantResolveFilename = 1921;
// Access rights that reach a file's data; the others (READ_CONTROL, WRITE_DAC,
// FILE_READ_ATTRIBUTES) need no descriptor.
constexpr DWORD kDataWrite = GENERIC_WRITE | 0x2 | 0x4;
constexpr DWORD kDataRead = GENERIC_READ | 0x1;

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

// How a file's data is opened: whether it is made where it is missing, must be new, is cut
// to nothing.
struct Opening {
    bool create;
    bool exclusive;
    bool truncate;
    bool write;
};

#ifdef _WIN32
// Share mode 0 as the program asks: no other handle on the file while it is open.
int OpenData(const char* name, Opening how) {
    int descriptor = -1;
    const int flags = (how.write ? _O_WRONLY : _O_RDONLY) | (how.create ? _O_CREAT : 0) |
                      (how.exclusive ? _O_EXCL : 0) | (how.truncate ? _O_TRUNC : 0) | _O_BINARY;
    _sopen_s(&descriptor, name, flags, _SH_DENYRW, _S_IREAD | _S_IWRITE);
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
// A rename onto a file refuses one that another handle holds; here seen where that handle
// shares no writes.
bool HeldByAnother(const char* name) {
    int descriptor = -1;
    if (_sopen_s(&descriptor, name, _O_WRONLY | _O_BINARY, _SH_DENYNO, 0) != 0)
        return errno == EACCES;
    _close(descriptor);
    return false;
}
#else
// O_EXCL never follows a link; a link to follow was resolved before (Resolved).
int OpenData(const char* name, Opening how) {
    const int flags = (how.write ? O_WRONLY : O_RDONLY) | (how.create ? O_CREAT : 0) |
                      (how.exclusive ? O_EXCL : 0) | (how.truncate ? O_TRUNC : 0) | O_CLOEXEC;
    return ::open(name, flags, 0666);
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

// The DOS read-only attribute, as this system shows it: nobody may write the file.
bool ReadOnly(const fs::file_status& status) {
    return fs::is_regular_file(status) &&
           (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

// What a name leads to where links are followed, as Windows does for a create without
// FILE_FLAG_OPEN_REPARSE_POINT; empty after too many links.
std::string Resolved(const std::string& name) {
    fs::path path = name;
    std::error_code error;
    for (int links = 0; links < 32; ++links) {
        if (!fs::is_symlink(fs::symlink_status(path, error)))
            return path.string();
        const fs::path target = fs::read_symlink(path, error);
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return {};
}

} // namespace
} // namespace sim

// The object the sim hands out as a security descriptor, and the ACL inside it: the entries,
// each marked where the folder gave it.
struct ACL {
    struct Entry {
        std::string who;
        bool inherited;
    };
    std::vector<Entry> entries;
};

namespace sim {
namespace {
struct Descriptor {
    SECURITY_DESCRIPTOR_CONTROL control;
    ACL dacl;
};
} // namespace

Files::~Files() {
    for (const OpenFile& file : open_)
        if (file.descriptor >= 0)
            CloseDescriptor(file.descriptor);
    for (void* descriptor : descriptors_)
        delete static_cast<Descriptor*>(descriptor);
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

Dacl Files::DaclOf(const std::string& name) const {
    const auto found = dacls.find(name);
    return found == dacls.end() ? Dacl{} : found->second;
}

HANDLE Files::Opened(int descriptor, const std::string& name, DWORD access) {
    const HANDLE handle = reinterpret_cast<HANDLE>(nextHandle_++ * 16);
    open_.push_back({handle, descriptor, name, access});
    return handle;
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

// What Windows does with each disposition and FILE_FLAG_OPEN_REPARSE_POINT, so that the
// program's own choice of them is what the tests see.
HANDLE Files::Create(LPCSTR name, DWORD access, DWORD /*share*/, DWORD disposition, DWORD flags) {
    const auto refuse = [&](DWORD error) {
        End(FileCall::CreateFile, name, false, error);
        return INVALID_HANDLE_VALUE;
    };
    if (const FileFailure* failure = Begin(FileCall::CreateFile))
        return refuse(failure->error);
    const bool asItself = flags & FILE_FLAG_OPEN_REPARSE_POINT;
    // CreateFile's reference: the flag "cannot be used with the CREATE_ALWAYS flag".
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (asItself && disposition == CREATE_ALWAYS))
        return refuse(kErrorInvalidParameter);
    // Without the flag a link is followed: a dangling one to where its target would be.
    std::string path = asItself ? std::string(name) : Resolved(name);
    if (path.empty())
        return refuse(kErrorCantResolveFilename);
    std::error_code error;
    fs::file_status status = fs::symlink_status(path, error);
    const bool exists = fs::exists(status);
    if (exists && disposition == CREATE_NEW)
        return refuse(kErrorFileExists);
    if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING))
        return refuse(kErrorFileNotFound);
    // A folder opens only with backup semantics, and never for its data.
    if (fs::is_directory(status) &&
        (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || (access & (kDataWrite | kDataRead))))
        return refuse(kErrorAccessDenied);
    const bool write = access & kDataWrite;
    if (write && ReadOnly(status))
        return refuse(kErrorAccessDenied);
    const bool data = write || (access & kDataRead);
    if (!data && exists) {
        End(FileCall::CreateFile, name, true);
        return Opened(-1, path, access);
    }
    // A link opened as itself for its data: Windows would hand out the link's own stream,
    // which a program then writes; the stand-in here is a file in the link's place.
    if (exists && fs::is_symlink(status))
        fs::remove(path, error);
    const Opening how{disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING,
                      disposition == CREATE_NEW,
                      disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING, write};
    const int descriptor = OpenData(path.c_str(), how);
    if (descriptor < 0)
        return refuse(ErrorOf(errno));
    // A file made new has only what the folder gives it.
    if (!exists)
        dacls.erase(path);
    End(FileCall::CreateFile, name, true);
    return Opened(descriptor, path, access);
}

BOOL Files::Write(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written) {
    OpenFile* open = Lookup(file);
    *written = 0;
    const std::string name = open ? open->name : "";
    const FileFailure* failure = Begin(FileCall::WriteFile);
    if (!open)
        return End(FileCall::WriteFile, nullptr, false, kErrorInvalidHandle);
    if (!(open->access & kDataWrite))
        return End(FileCall::WriteFile, name.c_str(), false, kErrorAccessDenied);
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
    if (!(open->access & kDataWrite))
        return End(FileCall::FlushFileBuffers, name.c_str(), false, kErrorAccessDenied);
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
    const int closed = descriptor < 0 ? 0 : CloseDescriptor(descriptor);
    if (const FileFailure* failure = Begin(FileCall::CloseHandle))
        return End(FileCall::CloseHandle, name.c_str(), false, failure->error);
    return End(FileCall::CloseHandle, name.c_str(), closed == 0, closed == 0 ? 0 : ErrorOf(errno));
}

BOOL Files::Information(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
    OpenFile* open = Lookup(file);
    const std::string name = open ? open->name : "";
    if (const FileFailure* failure = Begin(FileCall::GetFileInformationByHandle))
        return End(FileCall::GetFileInformationByHandle, name.c_str(), false, failure->error);
    if (!open)
        return End(FileCall::GetFileInformationByHandle, nullptr, false, kErrorInvalidHandle);
    *information = {};
    std::error_code error;
    const fs::file_status status = fs::symlink_status(name, error);
    DWORD& attributes = information->dwFileAttributes;
    if (fs::is_symlink(status)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        if (fs::is_directory(fs::status(name, error)))
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (fs::is_directory(status)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else {
        attributes |= FILE_ATTRIBUTE_ARCHIVE | (ReadOnly(status) ? FILE_ATTRIBUTE_READONLY : 0);
        const auto size = fs::file_size(name, error);
        information->nFileSizeLow = error ? 0 : static_cast<DWORD>(size);
    }
    information->nNumberOfLinks = 1;
    return End(FileCall::GetFileInformationByHandle, name.c_str(), true);
}

DWORD Files::SecurityBegin(FileCall call, HANDLE file, DWORD right, OpenFile*& open) {
    open = Lookup(file);
    if (const FileFailure* failure = Begin(call))
        return failure->error;
    if (!open)
        return kErrorInvalidHandle;
    return open->access & right ? 0 : kErrorAccessDenied;
}

DWORD Files::SecurityEnd(FileCall call, const OpenFile* open, DWORD error) {
    End(call, open ? open->name.c_str() : nullptr, error == 0, error);
    return error;
}

// A descriptor of the file's DACL: its own entries, then (unless protected) the folder's.
DWORD Files::GetSecurity(HANDLE file, SECURITY_INFORMATION which, PACL* dacl,
                         PSECURITY_DESCRIPTOR* descriptor) {
    OpenFile* open = nullptr;
    const auto answer = [&](DWORD error) {
        return SecurityEnd(FileCall::GetSecurityInfo, open, error);
    };
    if (const DWORD error = SecurityBegin(FileCall::GetSecurityInfo, file, READ_CONTROL, open))
        return answer(error);
    if (which != DACL_SECURITY_INFORMATION || !dacl || !descriptor)
        return answer(kErrorInvalidParameter);
    const Dacl kept = DaclOf(open->name);
    auto* made =
        new Descriptor{kept.isProtected ? SE_DACL_PROTECTED : SECURITY_DESCRIPTOR_CONTROL{0}, {}};
    for (const std::string& entry : kept.own)
        made->dacl.entries.push_back({entry, false});
    if (!kept.isProtected)
        for (const std::string& entry : folderEntries)
            made->dacl.entries.push_back({entry, true});
    descriptors_.push_back(made);
    *dacl = &made->dacl;
    *descriptor = made;
    return answer(0);
}

BOOL Files::DescriptorControl(PSECURITY_DESCRIPTOR descriptor,
                              SECURITY_DESCRIPTOR_CONTROL* control) {
    if (const FileFailure* failure = Begin(FileCall::GetSecurityDescriptorControl))
        return End(FileCall::GetSecurityDescriptorControl, nullptr, false, failure->error);
    if (std::ranges::find(descriptors_, descriptor) == descriptors_.end())
        return End(FileCall::GetSecurityDescriptorControl, nullptr, false, kErrorInvalidParameter);
    *control = static_cast<Descriptor*>(descriptor)->control;
    return End(FileCall::GetSecurityDescriptorControl, nullptr, true);
}

// The two flags as SECURITY_INFORMATION's reference gives them: a protected DACL inherits
// nothing and takes the entries as given; an unprotected one keeps its own entries and takes
// the folder's anew. Without either flag (the reference does not say) the file keeps the
// protection it had.
DWORD Files::SetSecurity(HANDLE file, SECURITY_INFORMATION which, PACL dacl) {
    OpenFile* open = nullptr;
    const auto answer = [&](DWORD error) {
        return SecurityEnd(FileCall::SetSecurityInfo, open, error);
    };
    if (const DWORD error = SecurityBegin(FileCall::SetSecurityInfo, file, WRITE_DAC, open))
        return answer(error);
    constexpr SECURITY_INFORMATION kBoth =
        PROTECTED_DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;
    // The simulation hands out no NULL DACL, so none comes back.
    if (!(which & DACL_SECURITY_INFORMATION) || (which & kBoth) == kBoth || !dacl)
        return answer(kErrorInvalidParameter);
    Dacl set;
    set.isProtected = (which & PROTECTED_DACL_SECURITY_INFORMATION) ||
                      (!(which & kBoth) && DaclOf(open->name).isProtected);
    for (const ACL::Entry& entry : dacl->entries)
        if (set.isProtected || !entry.inherited)
            set.own.push_back(entry.who);
    dacls[open->name] = set;
    return answer(0);
}

HLOCAL Files::Free(HLOCAL memory) {
    const auto found = std::ranges::find(descriptors_, memory);
    if (found == descriptors_.end())
        return memory;
    delete static_cast<Descriptor*>(*found);
    descriptors_.erase(found);
    return nullptr;
}

// One rename, as MoveFileEx with MOVEFILE_REPLACE_EXISTING does it: onto a file, never onto a
// folder; the file keeps its DACL.
BOOL Files::Move(LPCSTR from, LPCSTR to, DWORD flags) {
    if (const FileFailure* failure = Begin(FileCall::MoveFileEx))
        return End(FileCall::MoveFileEx, from, false, failure->error);
    std::error_code error;
    const fs::file_status target = fs::symlink_status(to, error);
    if (fs::exists(target) && !(flags & MOVEFILE_REPLACE_EXISTING))
        return End(FileCall::MoveFileEx, from, false, kErrorAlreadyExists);
    if (fs::is_directory(target) || HeldByAnother(to) ||
        (ReadOnly(target) && !renameReplacesReadOnly))
        return End(FileCall::MoveFileEx, from, false, kErrorAccessDenied);
    fs::rename(from, to, error);
    if (!error) {
        const auto moved = dacls.find(from);
        if (moved == dacls.end()) {
            dacls.erase(to);
        } else {
            dacls[to] = moved->second;
            dacls.erase(from);
        }
    }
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
    if (!error)
        dacls.erase(name);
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

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    return sim::GetFiles().Information(file, information);
}

DWORD GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION which, PSID* owner,
                      PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
    if (type != SE_FILE_OBJECT || owner || group || sacl)
        return sim::kErrorInvalidParameter;
    return sim::GetFiles().GetSecurity(handle, which, dacl, descriptor);
}

DWORD SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION which, PSID owner,
                      PSID group, PACL dacl, PACL sacl) {
    if (type != SE_FILE_OBJECT || owner || group || sacl)
        return sim::kErrorInvalidParameter;
    return sim::GetFiles().SetSecurity(handle, which, dacl);
}

BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor,
                                  PSECURITY_DESCRIPTOR_CONTROL control, LPDWORD revision) {
    *revision = 1;
    return sim::GetFiles().DescriptorControl(descriptor, control);
}

HLOCAL LocalFree(HLOCAL memory) {
    return sim::GetFiles().Free(memory);
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    return sim::GetFiles().Move(from, to, flags);
}

BOOL DeleteFileA(LPCSTR name) {
    return sim::GetFiles().Delete(name);
}
