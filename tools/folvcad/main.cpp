// folvcad: a stand-in for the CAD program, enough to load folx2011.arx and run it. Reads
// commands from the terminal or from a script and prints what the plug-in does.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/display.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tools/folvcad/cad_host.h"
#include "tools/folvcad/dialog_driver.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: folvcad [--load PLUGIN] [--script FILE] [--documents N]\n"
                 "  --load PLUGIN  the plug-in to load (default: folx2011.arx beside folvcad)\n"
                 "  --script FILE  read the commands from FILE instead of the terminal\n"
                 "  --documents N  start with N drawings open (default 1)\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string pluginPath;
    std::string scriptPath;
    int documents = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--load" || arg == "--script" || arg == "--documents") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--load") {
                pluginPath = value;
            } else if (arg == "--script") {
                scriptPath = value;
            } else {
                documents = std::atoi(value.c_str());
                if (documents < 1 || documents > 16) {
                    Usage();
                    return 2;
                }
            }
        } else {
            Usage();
            return 2;
        }
    }
    if (pluginPath.empty()) {
        const std::u16string folder = folv::FolderPart(folv::ProgramPath());
        pluginPath = folv::ToUtf8(folder + u"folx2011.arx");
    }

    // Without a display the explorer's window can only be drawn off screen; a platform the
    // user named that cannot start is reported, since Qt would end the program.
    // The check lives until the application has connected (see WindowCheck).
    const folv::WindowCheck check;
    if (const std::string& problem = check.Problem(); !problem.empty()) {
        if (std::getenv("QT_QPA_PLATFORM") != nullptr) {
            std::fprintf(stderr, "folvcad: cannot open a window: %s\n", problem.c_str());
            return 1;
        }
        std::fprintf(stderr, "folvcad: %s: the explorer's window is drawn off screen\n",
                     problem.c_str());
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);

    folvcad::Console console(stdout);
    folvcad::CadHost host(console);
    folvcad::SetActiveHost(&host);
    for (int i = 1; i < documents; ++i)
        host.NewDocument();

    const bool scripted = !scriptPath.empty();
    folvcad::DialogDriver driver(console, scripted);
    host.dialogDirective = [&driver](std::u16string_view directive) { driver.Queue(directive); };
    host.afterCall = [&driver] { driver.Reset(); };

    if (!host.LoadPlugin(pluginPath)) {
        folvcad::SetActiveHost(nullptr);
        return 1;
    }

    std::ifstream script;
    if (scripted) {
        script.open(scriptPath);
        if (!script) {
            console.Line(u"Cannot read " + folv::FromUtf8(scriptPath));
            host.UnloadPlugin();
            folvcad::SetActiveHost(nullptr);
            return 1;
        }
    }
    std::istream& in = scripted ? static_cast<std::istream&>(script) : std::cin;
    std::string line;
    for (;;) {
        if (!scripted)
            console.Raw(u"Command: ");
        if (!std::getline(in, line))
            break;
        if (!host.Execute(folv::FromUtf8(line)))
            break;
    }
    host.UnloadPlugin();
    folvcad::SetActiveHost(nullptr);
    return 0;
}
