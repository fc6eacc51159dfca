/*
 * Finds, loads and locates shared objects of the running process through the dynamic loader.
 * Lookups enumerate loaded objects with dl_iterate_phdr and match them by canonical path or by A-Z
 * case-insensitive file name. A match is then opened with RTLD_NOLOAD, so only LoadModule ever
 * loads anything new. Each Module owns one dlopen reference and drops it in its destructor. Path
 * arguments first go through ResolveExistingPath, so a path spelled in another case still reaches
 * the existing file.
 */
#include "platform/modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/resolve.h"
#include "platform/text.h"

#ifndef FOLV_PRIVATE_LIBRARY_FOLDER
// Relative to the program's folder; a build can override it with a preprocessor definition.
#define FOLV_PRIVATE_LIBRARY_FOLDER "../lib/folvane"
#endif

namespace folv {
namespace {

// The installed library's folder, seen from the program's: "/usr/bin/" gives
// "/usr/lib/folvane/".
std::u16string PrivateLibraryFolder(std::u16string_view programFolder) {
    // lexically_normal removes the ".." textually, without consulting the disk or following links.
    const std::filesystem::path joined =
        std::filesystem::path(ToUtf8(programFolder)) / FOLV_PRIVATE_LIBRARY_FOLDER;
    return FromUtf8(joined.lexically_normal().string());
}

// Objects reported with an empty name, which include the main program, are skipped.
std::vector<std::string> LoadedObjectPaths() {
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* out = static_cast<std::vector<std::string>*>(data);
            if (info->dlpi_name && info->dlpi_name[0])
                out->emplace_back(info->dlpi_name);
            // Returning 0 continues the walk over every loaded object.
            return 0;
        },
        &paths);
    return paths;
}

// The one name a file has after links, "." and ".." are followed; empty when it does not exist.
std::string CanonicalPath(const std::string& path) {
    // realpath with a null buffer allocates its result, which must be released with free.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return {};
    std::string result(real);
    std::free(real);
    return result;
}

// stat follows links, so a link to a regular file also counts.
bool IsRegularFile(const std::u16string& path) {
    struct stat st {};
    return ::stat(ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Each Module holds one dlopen reference, released here. The object stays mapped while other
// references to it remain.
Module::~Module() {
    if (handle_)
        ::dlclose(handle_);
}

void* Module::FindExport(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

std::u16string ModulePathOf(const void* address) {
    struct Search {
        std::uintptr_t address;
        bool found = false;
        std::string name;
    } search{reinterpret_cast<std::uintptr_t>(address), false, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // Only PT_LOAD segments are mapped. An address lies in an object when it falls inside
            // [begin, begin + p_memsz), where begin adds the load bias dlpi_addr to the segment's
            // virtual address.
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD)
                    continue;
                const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
                // The size is compared after subtracting begin, so begin + p_memsz is never
                // computed and cannot overflow.
                if (s->address >= begin && s->address - begin < segment.p_memsz) {
                    s->found = true;
                    s->name = info->dlpi_name ? info->dlpi_name : "";
                    // Returning 1 stops the walk at the first object that holds the address.
                    return 1;
                }
            }
            return 0;
        },
        &search);
    if (!search.found)
        return {};
    // The running program is the one object listed without a name.
    if (search.name.empty())
        return ProgramPath();
    // The loader's name may be relative or reached through links. Canonicalising it gives one
    // comparable path; the loader's own name is kept when realpath fails.
    const std::string canonical = CanonicalPath(search.name);
    return FromUtf8(canonical.empty() ? search.name : canonical);
}

std::u16string ProgramPath() {
    std::string buf(4096, '\0');
    // readlink does not add a terminating NUL, so the returned length n trims the buffer. One byte
    // is held back from the buffer size.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    buf.resize(static_cast<std::size_t>(n));
    return FromUtf8(buf);
}

std::unique_ptr<Module> FindLoadedModule(std::u16string_view fileName) {
    if (fileName.empty())
        return nullptr;
    std::u16string program = ProgramPath();
    // A name with a folder is one file: the object loaded from it, whatever path the loader
    // was given for it.
    if (fileName.find(u'/') != std::u16string_view::npos) {
        // Both sides are canonicalised, so a link, a relative path or another A-Z spelling
        // (through ResolveExistingPath) still finds the object.
        const std::string wanted = CanonicalPath(ToUtf8(ResolveExistingPath(fileName)));
        if (wanted.empty())
            return nullptr;
        if (CanonicalPath(ToUtf8(program)) == wanted) {
            // dlopen with a null name returns a handle to the main program itself.
            void* handle = ::dlopen(nullptr, RTLD_NOW);
            return handle ? std::unique_ptr<Module>(new Module(handle, program)) : nullptr;
        }
        for (const std::string& path : LoadedObjectPaths()) {
            if (CanonicalPath(path) != wanted)
                continue;
            // RTLD_NOLOAD fails if the object was unloaded after the listing; the search then goes
            // on to the next entry.
            if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD))
                return std::unique_ptr<Module>(new Module(handle, FromUtf8(path)));
        }
        return nullptr;
    }
    // A bare name is compared with the program's file name first, then with each loaded object in
    // the loader's order. The first match wins, so of two names differing only in case, the
    // earlier one is returned.
    if (EqualsNoCaseAZ(FileNamePart(program), fileName)) {
        void* handle = ::dlopen(nullptr, RTLD_NOW);
        return handle ? std::unique_ptr<Module>(new Module(handle, program)) : nullptr;
    }
    for (const std::string& path : LoadedObjectPaths()) {
        std::u16string wide = FromUtf8(path);
        if (!EqualsNoCaseAZ(FileNamePart(wide), fileName))
            continue;
        // RTLD_NOLOAD only takes a reference on what is already there.
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            return std::unique_ptr<Module>(new Module(handle, std::move(wide)));
        }
    }
    return nullptr;
}

// Falls back to the program's own path when nothing matches, an empty name included.
std::u16string ModuleFileName(std::u16string_view fileName) {
    if (auto module = FindLoadedModule(fileName))
        return module->Path();
    return ProgramPath();
}

std::unique_ptr<Module> LoadModule(std::u16string_view path, std::string* error) {
    // Resolving first lets a path written in another case load the file that actually exists.
    std::u16string resolved = ResolveExistingPath(path);
    std::string utf8 = ToUtf8(resolved);
    // A bare name would make the loader search its own path instead of the given file.
    if (utf8.find('/') == std::string::npos)
        utf8 = "./" + utf8;
    void* handle = ::dlopen(utf8.c_str(), RTLD_NOW);
    if (!handle) {
        if (error) {
            const char* text = ::dlerror();
            *error = text ? text : "cannot load";
        }
        return nullptr;
    }
    return std::unique_ptr<Module>(new Module(handle, resolved));
}

std::optional<std::u16string> SearchStandardPath(std::u16string_view fileName) {
    if (fileName.empty())
        return std::nullopt;
    std::vector<std::u16string> folders;
    const std::u16string programFolder = FolderPart(ProgramPath());
    folders.push_back(programFolder);
    // An installed program keeps its library in a private folder, off every search path.
    if (!programFolder.empty())
        folders.push_back(PrivateLibraryFolder(programFolder));
    // A current folder longer than 4096 bytes makes getcwd fail, and that folder is then left out.
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size()))
        folders.push_back(FromUtf8(cwd.c_str()));
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (!rest.empty()) {
            std::size_t colon = rest.find(':');
            std::string_view part = rest.substr(0, colon);
            // An empty entry means the current folder, already searched.
            if (!part.empty())
                folders.push_back(FromUtf8(part));
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Empty entries are skipped. The first regular file found wins, so earlier folders shadow
    // later ones.
    for (const std::u16string& folder : folders) {
        if (folder.empty())
            continue;
        // ResolveInFolder also matches the file name without regard to A-Z case.
        std::u16string candidate = ResolveInFolder(folder, fileName);
        if (IsRegularFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

}  // namespace folv
