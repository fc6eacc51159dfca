/*
 * Routes the host's application messages to the application object and keeps the table of LISP
 * names the plug-in registers, each bound to the function code equal to its position.
 * Initialisation resolves the host functions, clears the shared bridge state and defines the
 * names. Each loaded document defines them again, and each unloaded one undefines them. A call of
 * a defined name is looked up by the host's function code, and every entry runs the explorer
 * command unless a test installed its own function. Document and call messages do nothing while
 * the host functions are incomplete.
 */
#include "plugin/application.h"

#include "plugin/arx_functions.h"
#include "plugin/bridge.h"
#include "plugin/explorer_command.h"

namespace folx {

namespace {

// Null except in tests; when set, every table entry calls it instead of RunExplorerCommand.
LispFunction testFunction = nullptr;

int Explorer() {
    return testFunction ? testFunction() : RunExplorerCommand();
}

const LispEntry lispTable[] = {
    {u"C:FOLX", &Explorer},
    {u"C:FOLVANE", &Explorer},
    {u"FOLVANE", &Explorer},
    {u"FOLX", &Explorer},
};

// Four entries, so the valid function codes are 0 to 3.
constexpr int kLispTableSize = static_cast<int>(sizeof(lispTable) / sizeof(lispTable[0]));

CfolxnewApp theApp;

}  // namespace

const LispEntry* LispTable() {
    return lispTable;
}

int LispTableSize() {
    return kLispTableSize;
}

void SetLispFunctionForTests(LispFunction function) {
    testFunction = function;
}

CfolxnewApp& TheApp() {
    return theApp;
}

int CfolxnewApp::OnMessage(int message, void* packet) {
    switch (message) {
        case arx::kInitAppMsg:
            return InitApplication(packet);
        case arx::kUnloadAppMsg:
            return UnloadApplication(packet);
        case arx::kLoadDwgMsg:
            return LoadDocument(packet);
        case arx::kUnloadDwgMsg:
            return UnloadDocument(packet);
        case arx::kInvkSubrMsg:
            return InvokeFunction(packet);
        // Other messages, such as configuration or end of dialog, are acknowledged without action.
        default:
            return arx::kRetOK;
    }
}

int CfolxnewApp::InitApplication(void*) {
    // Without its host's functions the plug-in can do nothing: refuse to start.
    if (!Arx().Complete() && !ResolveArxFunctions())
        return arx::kRetError;
    Bridge().Clear();
    DefineFunctions();
    return arx::kRetOK;
}

int CfolxnewApp::UnloadApplication(void*) {
    // The functions go with their documents.
    return arx::kRetOK;
}

int CfolxnewApp::LoadDocument(void*) {
    if (!Arx().Complete())
        return arx::kRetOK;
    DefineFunctions();
    Arx().acutPrintf(u"\nType FOLX or FOLVANE to start Folvane\n");
    return arx::kRetOK;
}

int CfolxnewApp::UnloadDocument(void*) {
    if (Arx().Complete())
        UndefineFunctions();
    return arx::kRetOK;
}

int CfolxnewApp::InvokeFunction(void*) {
    if (!Arx().Complete())
        return arx::kRetOK;
    // A void result is set first; the called function may replace it, as the explorer command does
    // with nil or a list.
    Arx().acedRetVoid();
    const int code = Arx().acedGetFunCode();
    // A code outside the table is ignored rather than used as an index.
    if (code >= 0 && code < kLispTableSize)
        lispTable[code].function();
    return arx::kRetOK;
}

void CfolxnewApp::DefineFunctions() {
    for (int code = 0; code < kLispTableSize; ++code) {
        // The loop index is the function code, so "FOLVANE" is defined with code 2 and
        // InvokeFunction finds it again at lispTable[2].
        if (Arx().acedDefun(lispTable[code].name, static_cast<short>(code)) != arx::RTNORM)
            break;
    }
}

void CfolxnewApp::UndefineFunctions() {
    for (int code = 0; code < kLispTableSize; ++code)
        Arx().acedUndef(lispTable[code].name, static_cast<short>(code));
}

}  // namespace folx
