#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/arx_api.h"
#include "tools/folvcad/layer_table.h"
#include "tools/folvcad/lisp_reader.h"

namespace folvcad {

// A result buffer list owned by the host: made with new, released with ReleaseList.
arx::ResultBuffer* NewNode(short type);
void ReleaseList(arx::ResultBuffer* list);
arx::ResultBuffer* CopyList(const arx::ResultBuffer* list);
// The LISP notation of a list that a function returned.
std::u16string FormatList(const arx::ResultBuffer* list);

// Where everything the host prints goes. Texts from the plug-in come as they are; the
// host's own lines always start at the beginning of a line.
class Console {
  public:
    explicit Console(std::FILE* out) : out_(out) {}
    void Raw(std::u16string_view text);
    void Line(std::u16string_view text);

  private:
    std::FILE* out_;
    bool atLineStart_ = true;
};

struct Document {
    std::u16string name;
    // Functions defined by the plug-in, in definition order: name and function code.
    std::vector<std::pair<std::u16string, short>> functions;
    LayerTable layers;
    // A command left waiting for the user's answers ("_.insert", "_.-xref").
    std::u16string pending;
};

struct Variable {
    std::u16string name;
    bool isText = false;
    std::u16string text;
    long long number = 0;
};

// The stand-in CAD program: documents, system variables, one loaded plug-in, and the
// functions the plug-in calls.
class CadHost {
  public:
    explicit CadHost(Console& console);
    ~CadHost();
    CadHost(const CadHost&) = delete;
    CadHost& operator=(const CadHost&) = delete;

    // Loads the plug-in and sends it the initialise message, then load-document for every
    // open document. False with a line printed when it cannot be loaded or refuses.
    bool LoadPlugin(const std::string& path);
    // Sends unload-document for every document and unload-application.
    void UnloadPlugin();

    // One line of the command line or of a script. False after QUIT.
    bool Execute(std::u16string_view line);

    // Lines beginning with DIALOG go here (the scripted driver of the explorer's window).
    std::function<void(std::u16string_view)> dialogDirective;
    // Runs after every LISP call: scripted dialog steps left over are dropped.
    std::function<void()> afterCall;

    // --- documents ---
    void NewDocument();
    void CloseDocument();
    Document* Current();

    // --- what the exported functions do ---
    int Defun(const char16_t* name, short code);
    int Undef(const char16_t* name, short code);
    int GetFunCode() const;
    arx::ResultBuffer* GetArgs() const { return call_ ? call_->args : nullptr; }
    int RetList(const arx::ResultBuffer* list);
    int RetNil();
    int RetVoid();
    int GetVar(const char16_t* name, arx::ResultBuffer* result);
    int SetVar(const char16_t* name, const arx::ResultBuffer* value);
    int Command(const std::vector<arx::ResultBuffer>& items);
    arx::ResultBuffer* TblSearch(const char16_t* table, const char16_t* name);
    void Print(std::u16string_view text) { console_.Raw(text); }
    int Alert(const char16_t* text);
    void PushResource(void* module) { resources_.push_back(module); }
    void PopResource();

  private:
    struct Call {
        short code = -1;
        arx::ResultBuffer* args = nullptr;
        enum class Result { Void, Nil, List } result = Result::Void;
        arx::ResultBuffer* list = nullptr;
    };

    Variable* FindVariable(std::u16string_view name);
    void RunCommand(const std::vector<std::u16string>& words);
    void Evaluate(const LispValue& form);
    void CallFunction(std::u16string_view name, const std::vector<LispValue>& args);
    void ListLayers();
    void ListFunctions();
    void Say(std::u16string_view text);
    int SendMessage(int message);

    Console& console_;
    std::vector<std::unique_ptr<Document>> documents_;
    std::size_t current_ = 0;
    int documentsMade_ = 0;
    std::vector<Variable> variables_;
    std::vector<void*> resources_;
    void* module_ = nullptr;
    arx::EntryPointFn* entry_ = nullptr;
    Call* call_ = nullptr;
};

// The host the exported functions serve; set while main runs.
CadHost* ActiveHost();
void SetActiveHost(CadHost* host);

}  // namespace folvcad
