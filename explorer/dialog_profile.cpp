/*
 * Fills a DialogProfile for the library build or the plug-in build. Each factory sets the template
 * id, the Open, Recover and exit-prompt flags and the string loader. It also sets the application
 * name and two closures: one makes the session and one finds the help module's path. The closures
 * capture their inputs by value, so the profile stays valid after the arguments are gone.
 */
#include "explorer/dialog_profile.h"

#include "explorer/resources/string_table.h"
#include "platform/modules.h"
#include "platform/paths.h"

namespace folv {

DialogProfile DialogProfile::Library(std::u16string applicationName) {
    DialogProfile profile;
    profile.build = BuildKind::Library;
    profile.templateId = 137;
    profile.hasOpen = true;
    profile.hasRecover = true;
    profile.asksBeforeExit = true;
    profile.loadString = &LoadString;
    // Copied rather than moved, because both closures below also capture applicationName.
    profile.applicationName = applicationName;
    profile.makeSession = [applicationName](const std::u16string& hostModuleName,
                                            Prompts& prompts) {
        return MakeLibrarySession(hostModuleName, prompts, applicationName);
    };
    // The host's file; without a host this library's own, since an install keeps the help
    // beside the library while the launcher sits on the PATH; else the running program's.
    profile.helpModulePath = [applicationName](const std::u16string& hostModuleName) {
        // Tries three places in order: the loaded host module, then a loaded module named
        // applicationName with ".DLL" added, then the running program.
        if (auto host = FindLoadedModule(hostModuleName))
            return host->Path();
        if (auto library = FindLoadedModule(applicationName + u".DLL"))
            return library->Path();
        return ProgramPath();
    };
    return profile;
}

DialogProfile DialogProfile::Plugin(const HostFunctionTable& functions,
                                    std::u16string pluginModulePath) {
    DialogProfile profile;
    profile.build = BuildKind::Plugin;
    profile.templateId = 102;
    profile.hasOpen = false;
    profile.hasRecover = false;
    profile.asksBeforeExit = false;
    profile.loadString = &LoadPluginString;
    // Takes the plug-in's file name, or the program's when no path is given. With the extension
    // cut, "folx2011.arx" becomes "folx2011".
    std::u16string name(FileNamePart(pluginModulePath.empty() ? ProgramPath() : pluginModulePath));
    // Requiring dot > 0 keeps a name that starts with its only dot, such as ".arx", whole.
    if (const std::size_t dot = name.rfind(u'.'); dot != std::u16string::npos && dot > 0)
        name.resize(dot);
    profile.applicationName = std::move(name);
    // The host module name is ignored: the session comes from the given function table.
    profile.makeSession = [functions](const std::u16string&, Prompts& prompts) {
        return MakePluginSession(functions, prompts);
    };
    profile.helpModulePath = [pluginModulePath](const std::u16string&) {
        // Uses the same fallback to the program path as the name above.
        return pluginModulePath.empty() ? ProgramPath() : pluginModulePath;
    };
    return profile;
}

}  // namespace folv
