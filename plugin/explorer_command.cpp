#include "plugin/explorer_command.h"

#include <dlfcn.h>

#include <exception>
#include <filesystem>
#include <string>

#include "explorer/dialog_profile.h"
#include "explorer/dib_static.h"
#include "explorer/qt_app_scope.h"
#include "explorer/qt_prompts.h"
#include "explorer/thumb_dlg.h"
#include "imaging/any_pic_decoder.h"
#include "platform/enumerate.h"
#include "platform/paths.h"
#include "plugin/arx_functions.h"
#include "plugin/bridge.h"

namespace folx {

namespace {

using arx::ResultBuffer;

// The decoder every preview cell of this module shares, from load to unload.
struct ModuleDecoder {
    ModuleDecoder() { folv::SetSharedDecoder(&decoder); }
    ~ModuleDecoder() { folv::SetSharedDecoder(nullptr); }
    PLAnyPicDecoder decoder;
};
ModuleDecoder moduleDecoder;

std::u16string FindModulePath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&RunExplorerCommand), &info) == 0 ||
        info.dli_fname == nullptr)
        return {};
    std::error_code ec;
    auto absolute = std::filesystem::absolute(info.dli_fname, ec);
    return ec ? folv::FromUtf8(info.dli_fname) : folv::FromFsPath(absolute);
}

void* ModuleHandle() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&RunExplorerCommand), &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

// The host looks the plug-in's own resources up first while it runs.
class ResourceScope {
  public:
    ResourceScope() {
        if (Arx().pushResourceHandle && Arx().popResourceHandle) {
            Arx().pushResourceHandle(ModuleHandle());
            pushed_ = true;
        }
    }
    ~ResourceScope() {
        if (pushed_)
            Arx().popResourceHandle();
    }
    ResourceScope(const ResourceScope&) = delete;
    ResourceScope& operator=(const ResourceScope&) = delete;

  private:
    bool pushed_ = false;
};

// AutoCAD 2011 is release 18.1: "18?1..." with more than three characters.
bool ReleaseMatches() {
    const ArxFunctions& a = Arx();
    ResultBuffer* node = a.acutBuildList(arx::RTSHORT, 0, 0);
    if (node == nullptr)
        return false;
    bool matches = false;
    if (a.acedGetVar(u"ACADVER", node) == arx::RTNORM && node->type == arx::RTSTR &&
        node->value.text != nullptr) {
        const std::u16string_view version(node->value.text);
        matches =
            version.size() > 3 && version[0] == u'1' && version[1] == u'8' && version[3] == u'1';
    }
    a.acutRelRb(node);
    return matches;
}

// A folder argument: the settings come from its folder when anything is there, and the
// explorer only reports the choice.
void TakeArgument() {
    BridgeState& s = Bridge();
    const ResultBuffer* args = Arx().acedGetArgs();
    if (args == nullptr || args->type != arx::RTSTR || args->value.text == nullptr ||
        args->value.text[0] == 0)
        return;
    const std::u16string_view argument(args->value.text);
    s.argumentGiven = true;
    // A path longer than the start path holds is not used; the plug-in's folder serves.
    if (argument.size() + 1 > s.startPath.kCapacity)
        return;
    const folv::PathParts parts = folv::SplitPath(argument);
    const std::u16string folder = parts.drive + parts.dir;
    // The original enumerator listed "." and ".." too, so an existing empty folder matched.
    std::error_code ec;
    const bool exists = std::filesystem::is_directory(
        folv::ToFsPath(folder.empty() ? std::u16string(u".") : folder), ec);
    if (exists || !folv::ListMatchingFiles(folder + u"*.*").empty())
        s.startPath.Assign(argument);
}

void ReturnChoice() {
    BridgeState& s = Bridge();
    const ArxFunctions& a = Arx();
    if (s.selectedFile.empty() || s.workingFolder.empty() || s.command.empty()) {
        a.acedRetNil();
        return;
    }
    if (s.layer.empty())
        s.layer.Assign(u"Current_Layer");
    if (s.colour.empty())
        s.colour.Assign(u"bylayer");
    ResultBuffer* list = a.acutBuildList(
        arx::RTSTR, s.selectedFile.CStr(), arx::RTSTR, s.workingFolder.CStr(), arx::RTSTR,
        s.command.CStr(), arx::RTSTR, s.layer.CStr(), arx::RTSTR, s.colour.CStr(), 0);
    if (list == nullptr) {
        a.acedRetNil();
        return;
    }
    a.acedRetList(list);
    a.acutRelRb(list);
}

}  // namespace

const char16_t* ModulePath() {
    static const std::u16string path = FindModulePath();
    return path.c_str();
}

int RunExplorerCommand() {
    if (!Arx().Complete())
        return arx::RTNORM;
    ResourceScope resources;
    if (!ReleaseMatches()) {
        Arx().acedAlert(u"Improper Autocad version");
        return arx::RTNORM;
    }
    BridgeState& s = Bridge();
    s.Clear();
    s.startPath.Assign(ModulePath());
    TakeArgument();

    try {
        folv::QtAppScope qt("folx2011");
        if (!qt.Ready()) {
            // A host without a window of ours hears why; the function returns nil.
            const std::u16string text =
                u"The browser cannot open its window: " + folv::FromUtf8(qt.Problem());
            Arx().acedAlert(text.c_str());
            Arx().acedRetNil();
            return arx::RTNORM;
        }
        folv::QtPrompts prompts;
        CThumbDlg dialog(folv::DialogProfile::Plugin(BridgeFunctions(), ModulePath()), {}, prompts);
        prompts.SetOwner(&dialog);
        if (dialog.DoModal() != QDialog::Accepted) {
            Arx().acedRetNil();
            return arx::RTNORM;
        }
    } catch (const std::exception&) {
        // Nothing may unwind into the host; the call returns nil.
        return arx::RTNORM;
    }
    ReturnChoice();
    return arx::RTNORM;
}

}  // namespace folx
