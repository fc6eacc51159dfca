// folvhost: runs the explorer library inside a host of its own, as a CAD program's plug-in
// would, so that a hosted run can be seen end to end. See README.md.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// Printed to standard output for --help, and to standard error for any other unknown or incomplete
// argument.
constexpr char kUsage[] =
    "usage: folvhost [--dir FOLDER] [--ext FILTER] [--mask N] [--mdi] [--library PATH]\n"
    "  --dir      start folder the host answers (default: the current folder)\n"
    "  --ext      start filter the host answers (default: *.DWG)\n"
    "  --mask     gray-out mask the host answers, decimal or 0x hex (default: 0)\n"
    "  --mdi      multiple-document mode (SetMDI instead of SetSINGLE)\n"
    "  --library  FOLVANE.DLL to run (default: the standard search path, then the build's bin)\n";

using Configure = void(const char16_t*, const char16_t*, int, const char16_t*);
using Thumb = int();
using Plain = void();
using Named = void(const char16_t*);

// Every start-up failure ends with one line on standard error and status 2.
int Fail(const std::string& text) {
    std::fprintf(stderr, "folvhost: %s\n", text.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::string ext = "*.DWG";
    long mask = 0;
    bool mdi = false;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--dir" && hasValue) {
            dir = argv[++i];
        } else if (arg == "--ext" && hasValue) {
            ext = argv[++i];
        } else if (arg == "--mask" && hasValue) {
            char* end = nullptr;
            // Base 0 takes decimal, 0x hex and, by strtol's rule, leading-zero octal: "0x10" and
            // "16" give 16, and "010" gives 8. Any trailing character, as in "16k", is refused.
            mask = std::strtol(argv[++i], &end, 0);
            if (end == nullptr || *end != 0)
                return Fail(std::string("not a mask: ") + argv[i]);
        } else if (arg == "--mdi") {
            mdi = true;
        } else if (arg == "--library" && hasValue) {
            library = argv[++i];
        } else {
            std::fputs(kUsage, arg == "--help" ? stdout : stderr);
            return arg == "--help" ? 0 : 2;
        }
    }
    std::error_code ec;
    if (dir.empty())
        dir = std::filesystem::current_path(ec).string();
    // The host hands the folder out with a trailing slash: "/tmp" becomes "/tmp/".
    if (!dir.empty() && dir.back() != '/')
        dir += '/';

    const std::u16string programFolder = folv::FolderPart(folv::ProgramPath());
    std::string error;
    // The host first: the library finds it loaded by its file name.
    auto host = folv::LoadModule(programFolder + u"FOLVANE.ARX", &error);
    // host is held until main returns, so the host module stays loaded for as long as the explorer
    // runs.
    if (!host)
        return Fail("cannot load the host module FOLVANE.ARX: " + error);

    std::u16string libraryPath = folv::FromUtf8(library);
    if (libraryPath.empty()) {
        // Without --library, the standard search path is tried first, then FOLVANE.DLL one folder
        // above folvhost's own.
        if (auto found = folv::SearchStandardPath(u"FOLVANE.DLL")) {
            libraryPath = *found;
        } else {
            libraryPath = programFolder + u"../FOLVANE.DLL";
        }
    }
    // The path is made absolute against the current folder and normalized, so
    // "/opt/f/bin/../FOLVANE.DLL" becomes "/opt/f/FOLVANE.DLL". This form is both the one loaded
    // and the one answered for GETPATH.
    libraryPath = folv::FromFsPath(
        std::filesystem::absolute(folv::ToFsPath(libraryPath), ec).lexically_normal());

    // Finding this export tells folvhost's host module apart from any other FOLVANE.ARX. It has to
    // be configured before the explorer is loaded and starts asking.
    auto* configure = host->Find<Configure>("FolvHostConfigure");
    if (configure == nullptr)
        return Fail("FOLVANE.ARX is not folvhost's host module");
    configure(folv::FromUtf8(dir).c_str(), folv::FromUtf8(ext).c_str(), static_cast<int>(mask),
              libraryPath.c_str());

    auto explorer = folv::LoadModule(libraryPath, &error);
    if (!explorer)
        return Fail("cannot load " + folv::ToUtf8(libraryPath) + ": " + error);
    auto* thumb = explorer->Find<Thumb>("thumb");
    auto* setName = explorer->Find<Named>("SetArxAppName");
    auto* setMdi = explorer->Find<Plain>("SetMDI");
    auto* setSingle = explorer->Find<Plain>("SetSINGLE");
    if (thumb == nullptr || setName == nullptr || setMdi == nullptr || setSingle == nullptr)
        return Fail("the library lacks one of thumb, SetArxAppName, SetMDI, SetSINGLE");

    // The app name and then the document mode are set before thumb runs the explorer.
    setName(u"FOLVANE.ARX");
    if (mdi) {
        setMdi();
    } else {
        setSingle();
    }
    const int result = thumb();
    std::printf("thumb() -> %d\n", result);
    std::fflush(stdout);
    // The explorer is released before host goes out of scope, so the library is unloaded while the
    // host module it calls is still loaded.
    explorer.reset();
    return 0;
}
