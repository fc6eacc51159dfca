#pragma once

namespace folx {

using LispFunction = int (*)();

// One LISP function of the plug-in; its function code is its position in the table.
struct LispEntry {
    const char16_t* name;
    LispFunction function;
};

// The application object: answers the application messages the host sends.
class CfolxnewApp {
  public:
    virtual ~CfolxnewApp() = default;

    int OnMessage(int message, void* packet);

    virtual int InitApplication(void* packet);
    virtual int UnloadApplication(void* packet);
    virtual int LoadDocument(void* packet);
    virtual int UnloadDocument(void* packet);
    virtual int InvokeFunction(void* packet);

    // Defines the table in the current document, in order, up to the first refusal.
    void DefineFunctions();
    void UndefineFunctions();
};

CfolxnewApp& TheApp();

// The table: "C:FOLX", "C:FOLVANE", "FOLVANE", "FOLX".
const LispEntry* LispTable();
int LispTableSize();

// Replaces the function behind every entry (tests); null restores the explorer.
void SetLispFunctionForTests(LispFunction function);

}  // namespace folx
