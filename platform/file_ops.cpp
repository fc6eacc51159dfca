/*
 * Carries out file copies, renames and trash moves on a POSIX file system, taking UTF-16 paths and
 * converting them to UTF-8 bytes at each call. A copy is written under a hidden temporary name in
 * the target's folder, synced, and only then renamed into place, so the target is either the old
 * file or the complete new one. Renames go through RenameExclusive, which refuses an existing
 * target, and a copy-then-unlink path takes over across file systems. ReplaceThroughTrash chains
 * these steps: the source is moved aside, the existing entry is trashed through GIO, and the aside
 * file is renamed onto the target, with later failures moving the source back.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

#include "platform/text.h"
#include "platform/unique_fd.h"

namespace folv {
namespace {

// A function-local static, so the hook exists before any caller's first use whatever the order of
// static initialisation. It stays empty until SetBeforeRenameHook sets it.
std::function<void(std::u16string_view)>& RenameHook() {
    static std::function<void(std::u16string_view)> hook;
    return hook;
}

// Keeps the final '/', so "/a/b.txt" gives "/a/" and a bare name gives "". Callers can then append
// a name directly.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new, empty file beside `target` under a name nobody uses; hidden, so a listing that runs
// meanwhile does not show it.
UniqueFd CreateTemporaryBeside(const std::string& target, std::string& made) {
    // Seeded once per process and kept static, so the sequence continues across calls instead of
    // restarting.
    static std::mt19937_64 random{std::random_device{}()};
    std::string stem = NameOf(target);
    // Caps the stem at 200 bytes. With the leading dot and the 18-character suffix, the name is
    // then at most 219 bytes.
    if (stem.size() > 200)
        stem.resize(200);
    // O_EXCL makes an existing name fail with EEXIST, and another random suffix is tried. Any
    // other error ends the search at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        // Prints 48 random bits as 12 hex digits. For example, target "/d/plan.dwg" yields
        // "/d/.plan.dwg.00a1b2c3d4e5.part".
        std::snprintf(suffix, sizeof suffix, ".%012llx.part",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        made = FolderOf(target) + "." + stem + suffix;
        // Mode 0600 keeps the partial copy private until CopyToTemporary applies the source's
        // permissions.
        const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            return UniqueFd(fd);
        if (errno != EEXIST)
            break;
    }
    // An empty name together with an invalid descriptor tells the caller that no file was made.
    made.clear();
    return UniqueFd();
}

// Copies an open regular file into a temporary file beside `target`; returns its name, or
// empty after removing what it wrote.
std::string CopyToTemporary(int in, const struct stat& st, const std::string& target) {
    std::string temp;
    UniqueFd out = CreateTemporaryBeside(target, temp);
    if (out.get() < 0)
        return {};
    bool ok = true;
    char buffer[1 << 16];
    // Reads in 64 KiB blocks until end of file. EINTR retries the read; any other read or write
    // error stops the loop and marks failure.
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out.get(), std::string_view(buffer, static_cast<std::size_t>(n)))) {
            ok = false;
            break;
        }
    }
    // Permissions and times are set only after every byte is written, because a later write would
    // change the modification time again. fsync then makes the data durable before any rename can
    // expose it.
    if (ok) {
        ::fchmod(out.get(), st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.get(), times);
        ok = ::fsync(out.get()) == 0;
    }
    // Close is called first, so the descriptor is closed even after an earlier failure. A failing
    // close also counts as failure.
    ok = out.Close() && ok;
    // On any failure the partial temporary is removed, so no hidden file is left beside the
    // target.
    if (!ok) {
        ::unlink(temp.c_str());
        return {};
    }
    return temp;
}

// Returns 0, or the errno of the step that failed. RENAME_NOREPLACE makes the kernel refuse an
// existing target atomically. Only the codes that mean the flag is unsupported fall through to the
// link path.
int RenameExclusive(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // No exclusive rename on this file system: a hard link fails when the name exists.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0)
        return errno;
    // The link already made the file appear at `to`. If the old name cannot be removed, the new
    // link is dropped so the file keeps one name, and the unlink's error is reported.
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

// Across file systems: a complete copy under a temporary name beside the target, put in place
// exclusively, and only then the source removed.
bool MoveAcrossFileSystems(const std::string& from, const std::string& to) {
    // lstat rather than stat, so a symbolic link is moved as a link and not as what it points to.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    std::string temp;
    if (S_ISLNK(st.st_mode)) {
        // A link's st_size is the length of its target. The spare byte means a result that fills
        // the whole buffer is treated as truncated and rejected.
        std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(from.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size())
            return false;
        link.resize(static_cast<std::size_t>(n));
        // A symlink cannot be created through open with O_EXCL, so a unique name is first reserved
        // with CreateTemporaryBeside, released, and then used for the link. If another entry takes
        // the name in between, symlink fails and a new name is tried, up to 100 times.
        for (int attempt = 0; attempt < 100 && temp.empty(); ++attempt) {
            std::string candidate;
            UniqueFd probe = CreateTemporaryBeside(to, candidate);
            if (probe.get() < 0)
                return false;
            probe.Close();
            ::unlink(candidate.c_str());
            if (::symlink(link.c_str(), candidate.c_str()) == 0)
                temp = candidate;
        }
    } else if (S_ISREG(st.st_mode)) {
        // O_NOFOLLOW makes the open fail if a link now stands where lstat saw a regular file.
        UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (in.get() < 0)
            return false;
        temp = CopyToTemporary(in.get(), st, to);
    }
    // Folders, devices and other kinds of entry leave temp empty and fail here.
    if (temp.empty())
        return false;
    // The exclusive rename keeps the no-replace rule across file systems too. If the target
    // appeared meanwhile, the temporary is discarded.
    if (RenameExclusive(temp, to) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    if (::unlink(from.c_str()) != 0) {
        // The source could not go: take the copy back so the file exists once, as before.
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool PathExists(std::u16string_view path) {
    struct stat st {};
    return !path.empty() && ::lstat(ToUtf8(path).c_str(), &st) == 0;
}

bool IsFolder(std::u16string_view path) {
    struct stat st {};
    return !path.empty() && ::lstat(ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// stat follows links on both sides, and device plus inode identify the file whatever path reaches
// it. A missing path on either side gives false.
bool SameFile(std::u16string_view a, std::u16string_view b) {
    struct stat sa {
    }, sb{};
    return ::stat(ToUtf8(a).c_str(), &sa) == 0 && ::stat(ToUtf8(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool CopyFileOverwrite(std::u16string_view source, std::u16string_view target) {
    const std::string from = ToUtf8(source);
    const std::string to = ToUtf8(target);
    if (from.empty() || to.empty())
        return false;
    // The source is opened once and the copy reads from this descriptor, so the checks and the
    // data refer to the same open file.
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    struct stat old {};
    // A missing target is fine. An existing folder, or the source itself reached under another
    // name, is refused before any temporary is written.
    if (::stat(to.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode) || (old.st_dev == st.st_dev && old.st_ino == st.st_ino))
            return false;
    }
    const std::string temp = CopyToTemporary(in.get(), st, to);
    if (temp.empty())
        return false;
    // rename replaces an existing target atomically; the old file stays whole until this point.
    if (::rename(temp.c_str(), to.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool RenameNoReplace(std::u16string_view source, std::u16string_view target) {
    const std::string from = ToUtf8(source);
    const std::string to = ToUtf8(target);
    if (from.empty() || to.empty())
        return false;
    // The hook runs before the rename, so a test can create the target in that gap and check that
    // it is not replaced.
    if (RenameHook())
        RenameHook()(target);
    const int error = RenameExclusive(from, to);
    if (error == 0)
        return true;
    // EXDEV means the two paths lie on different file systems, where rename cannot work. The copy
    // path keeps the same no-replace rule.
    if (error == EXDEV)
        return MoveAcrossFileSystems(from, to);
    return false;
}

ReplaceResult ReplaceThroughTrash(std::u16string_view source, std::u16string_view existing,
                                  std::u16string_view target, std::u16string& error) {
    error.clear();
    // The process id plus a per-process counter give each call its own aside name, so concurrent
    // calls in this or another process do not collide.
    static std::atomic<unsigned> serial{0};
    const std::size_t cut = target.find_last_of(u'/');
    // folder keeps its trailing '/', and name is the rest. For example, "/d/A.DWG" gives "/d/" and
    // "A.DWG", and the aside name is a hidden entry in "/d/".
    const std::u16string folder(target.substr(0, cut == std::u16string_view::npos ? 0 : cut + 1));
    const std::u16string name(target.substr(folder.size()));
    const std::u16string aside =
        folder + u"." + name + u".folvane-" +
        FromUtf8(std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1)));
    // Nothing has been trashed yet at this point. PathExists separates a source that vanished from
    // one that could not be moved.
    if (!RenameNoReplace(source, aside))
        return PathExists(source) ? ReplaceResult::RenameFailed : ReplaceResult::SourceGone;
    // The existing entry is trashed only once the source is held aside. If trashing fails, the
    // source is renamed back to its original path.
    if (!MoveToTrash(existing, error)) {
        RenameNoReplace(aside, source);
        return ReplaceResult::TrashFailed;
    }
    if (!RenameNoReplace(aside, target)) {
        // Something took the name meanwhile: the source goes back; the old target stays in
        // the trash, where it can be restored.
        RenameNoReplace(aside, source);
        return ReplaceResult::RenameFailed;
    }
    return ReplaceResult::Replaced;
}

bool MoveToTrash(std::u16string_view path, std::u16string& error) {
    error.clear();
    // The GFile reference and any GError are released on both the success and the failure path.
    GFile* file = g_file_new_for_path(ToUtf8(path).c_str());
    GError* failure = nullptr;
    const bool ok = g_file_trash(file, nullptr, &failure) != FALSE;
    if (!ok) {
        // Falls back to a fixed message when GIO supplies none.
        error = FromUtf8(failure != nullptr && failure->message != nullptr
                             ? failure->message
                             : "The file could not be moved to the trash.");
    }
    if (failure != nullptr)
        g_error_free(failure);
    g_object_unref(file);
    return ok;
}

// Replaces any earlier hook. An empty function turns it off, because RenameNoReplace tests the
// function before calling it.
void SetBeforeRenameHook(std::function<void(std::u16string_view target)> hook) {
    RenameHook() = std::move(hook);
}

}  // namespace folv
