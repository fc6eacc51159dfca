/*
 * Hosts one loaded plug-in module and the drawings it works on, and runs a line-based console
 * through which the user drives them. Execute takes each line: a parenthesised form goes through
 * ReadLisp to Evaluate, which handles SETVAR, GETVAR and COMMAND itself and hands everything else
 * to CallFunction. Bare words open or close drawings, list layers or functions, or call a C:
 * function the plug-in defined. CallFunction builds the arguments as a result-buffer chain, points
 * call_ at a Call and sends kInvkSubrMsg, and the module answers through the Ret functions, which
 * fill that Call. All output goes through Console, so each message starts on a fresh line.
 */
#include "tools/folvcad/cad_host.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/text.h"

namespace folvcad {

namespace {

// The host that the exported functions forward to; it stays null until SetActiveHost is called.
CadHost* activeHost = nullptr;

// Decides which nodes own a char16_t array that ReleaseList must delete and CopyList must
// duplicate.
bool IsTextType(short type) {
    // Group codes 0 to 9 of a table record hold texts, as RTSTR does.
    return type == arx::RTSTR || (type >= 0 && type <= 9);
}

// Returns a new[] array that the caller owns and frees with delete[]; it ends in 0, so u"LAYER"
// takes 6 units.
char16_t* CopyText(std::u16string_view text) {
    auto* copy = new char16_t[text.size() + 1];
    text.copy(copy, text.size());
    copy[text.size()] = 0;
    return copy;
}

std::u16string Number(long long value) {
    return folv::FromUtf8(std::to_string(value));
}

// %g keeps six significant digits and drops trailing zeros, so 2.5 gives "2.5" and 1e7 gives
// "1e+07".
std::u16string Real(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return folv::FromUtf8(text);
}

// Writes one value as LISP text. A null text shows as an empty quoted string, and a type not
// listed here shows as its number in angle brackets, so type 7 gives "<7>".
std::u16string FormatValue(const arx::ResultBuffer& node) {
    switch (node.type) {
        case arx::RTSTR:
            return QuoteLisp(node.value.text ? node.value.text : u"");
        case arx::RTSHORT:
            return Number(node.value.shortValue);
        case arx::RTLONG:
            return Number(node.value.longValue);
        case arx::RTREAL:
            return Real(node.value.real);
        case arx::RTT:
            return u"T";
        case arx::RTNIL:
            return u"nil";
        default:
            return u"<" + Number(node.type) + u">";
    }
}

// Splits on spaces and tabs only, and runs of them produce no empty words; for example, " a\t b "
// gives "a" and "b".
std::vector<std::u16string> SplitWords(std::u16string_view line) {
    std::vector<std::u16string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != u' ' && line[i] != u'\t')
            ++i;
        if (i > start)
            words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

// The arguments of a LISP call as the plug-in receives them.
bool AppendArgument(const LispValue& value, arx::ResultBuffer**& tail) {
    // Links each node at the end and moves tail on, so after the call the caller's tail points at
    // the last node's next pointer.
    auto append = [&](arx::ResultBuffer* node) {
        *tail = node;
        tail = &node->next;
    };
    switch (value.kind) {
        case LispValue::Kind::String: {
            arx::ResultBuffer* node = NewNode(arx::RTSTR);
            node->value.text = CopyText(value.text);
            append(node);
            return true;
        }
        case LispValue::Kind::Integer: {
            // An integer takes the smallest type that holds it: 300 becomes RTSHORT, 100000
            // becomes RTLONG, and 5000000000 becomes RTREAL.
            if (value.integer >= std::numeric_limits<short>::min() &&
                value.integer <= std::numeric_limits<short>::max()) {
                arx::ResultBuffer* node = NewNode(arx::RTSHORT);
                node->value.shortValue = static_cast<short>(value.integer);
                append(node);
            } else if (value.integer >= std::numeric_limits<std::int32_t>::min() &&
                       value.integer <= std::numeric_limits<std::int32_t>::max()) {
                arx::ResultBuffer* node = NewNode(arx::RTLONG);
                node->value.longValue = static_cast<std::int32_t>(value.integer);
                append(node);
            } else {
                arx::ResultBuffer* node = NewNode(arx::RTREAL);
                node->value.real = static_cast<double>(value.integer);
                append(node);
            }
            return true;
        }
        case LispValue::Kind::Real: {
            arx::ResultBuffer* node = NewNode(arx::RTREAL);
            node->value.real = value.real;
            append(node);
            return true;
        }
        case LispValue::Kind::Symbol:
            // Only the symbol T becomes RTT; every other symbol is passed as RTNIL.
            append(NewNode(value.IsSymbol(u"T") ? arx::RTT : arx::RTNIL));
            return true;
        // A list is framed by RTLB and RTLE, with its items flattened in between, so the argument
        // (1 (2)) gives RTLB 1 RTLB 2 RTLE RTLE.
        case LispValue::Kind::List:
            append(NewNode(arx::RTLB));
            for (const LispValue& item : value.items)
                AppendArgument(item, tail);
            append(NewNode(arx::RTLE));
            return true;
    }
    return false;
}

}  // namespace

// Value-initialised, so next is null and the value is zero until the caller sets them.
arx::ResultBuffer* NewNode(short type) {
    auto* node = new arx::ResultBuffer{};
    node->type = type;
    return node;
}

// Walks the chain through next and deletes each node. Text is deleted only for types IsTextType
// accepts, so every such node must hold a new[] array or null.
void ReleaseList(arx::ResultBuffer* list) {
    while (list != nullptr) {
        arx::ResultBuffer* next = list->next;
        if (IsTextType(list->type))
            delete[] list->value.text;
        delete list;
        list = next;
    }
}

// Makes a deep copy: the union is copied first, then each text node gets its own array, and a null
// text becomes an empty one. The copy can therefore be released on its own.
arx::ResultBuffer* CopyList(const arx::ResultBuffer* list) {
    arx::ResultBuffer* head = nullptr;
    arx::ResultBuffer** tail = &head;
    for (; list != nullptr; list = list->next) {
        arx::ResultBuffer* node = NewNode(list->type);
        node->value = list->value;
        if (IsTextType(list->type))
            node->value.text = CopyText(list->value.text ? list->value.text : u"");
        *tail = node;
        tail = &node->next;
    }
    return head;
}

// Writes a flat chain with RTLB/RTLE markers as nested LISP text inside one outer pair of
// parentheses. For example, 1, RTLB, 2, 3, RTLE gives "(1 (2 3))": no space follows an opening
// bracket, and a space does follow a closing one.
std::u16string FormatList(const arx::ResultBuffer* list) {
    std::u16string text = u"(";
    bool first = true;
    for (; list != nullptr; list = list->next) {
        if (list->type == arx::RTLE) {
            text += u")";
            first = false;
            continue;
        }
        if (!first)
            text += u" ";
        first = false;
        if (list->type == arx::RTLB) {
            text += u"(";
            first = true;
            continue;
        }
        text += FormatValue(*list);
    }
    return text + u")";
}

// Writes UTF-8 and flushes after each write. atLineStart_ records whether the last text written
// ended with a newline, and empty text changes neither the output nor that flag.
void Console::Raw(std::u16string_view text) {
    if (text.empty())
        return;
    const std::string bytes = folv::ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), out_);
    std::fflush(out_);
    atLineStart_ = text.back() == u'\n';
}

// Starts a new line first if earlier Raw output left one unfinished, so each message stands on its
// own line.
void Console::Line(std::u16string_view text) {
    if (!atLineStart_)
        Raw(u"\n");
    Raw(std::u16string(text) + u"\n");
}

CadHost* ActiveHost() {
    return activeHost;
}

void SetActiveHost(CadHost* host) {
    activeHost = host;
}

// Only two variables exist, and FindVariable knows no others: ACADVER as text and CMDECHO as the
// number 1. The first drawing is made while no module is loaded, so it gets no kLoadDwgMsg here.
CadHost::CadHost(Console& console) : console_(console) {
    variables_.push_back({u"ACADVER", true, u"18.1s", 0});
    variables_.push_back({u"CMDECHO", false, {}, 1});
    NewDocument();
}

CadHost::~CadHost() = default;

void CadHost::Say(std::u16string_view text) {
    console_.Line(text);
}

// Without an entry point, every message fails with kRetError.
int CadHost::SendMessage(int message) {
    return entry_ ? entry_(message, nullptr) : arx::kRetError;
}

bool CadHost::LoadPlugin(const std::string& path) {
    // RTLD_NOW resolves every symbol at load time, so a module that needs a function this program
    // lacks fails here rather than at a later call.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = ::dlerror();
        Say(u"Cannot load " + folv::FromUtf8(path) + u": " + folv::FromUtf8(why ? why : ""));
        return false;
    }
    // Both exports must be present, but acrxGetApiVersion is only looked up here and never called.
    auto* entry = reinterpret_cast<arx::EntryPointFn*>(::dlsym(module, "acrxEntryPoint"));
    auto* version = reinterpret_cast<arx::GetApiVersionFn*>(::dlsym(module, "acrxGetApiVersion"));
    if (entry == nullptr || version == nullptr) {
        Say(u"Cannot load " + folv::FromUtf8(path) + u": not an application module.");
        ::dlclose(module);
        return false;
    }
    module_ = module;
    entry_ = entry;
    // entry_ is set before kInitAppMsg because SendMessage needs it. If the module refuses, entry_
    // is cleared, so no further message reaches it.
    if (SendMessage(arx::kInitAppMsg) != arx::kRetOK) {
        Say(u"Cannot load " + folv::FromUtf8(path) + u": the module refused to start.");
        entry_ = nullptr;
        // Left loaded: code of the module may still be referenced by what it registered.
        return false;
    }
    // The module is told about each open drawing in turn, with current_ moved so that calls it
    // makes during the message act on that drawing; the user's current drawing is restored
    // afterwards.
    const std::size_t keep = current_;
    for (current_ = 0; current_ < documents_.size(); ++current_)
        SendMessage(arx::kLoadDwgMsg);
    current_ = keep;
    return true;
}

// Reverses LoadPlugin: kUnloadDwgMsg goes to each drawing with that drawing made current, then
// kUnloadAppMsg is sent, and after that no message is sent at all.
void CadHost::UnloadPlugin() {
    if (entry_ == nullptr)
        return;
    const std::size_t keep = current_;
    for (current_ = 0; current_ < documents_.size(); ++current_)
        SendMessage(arx::kUnloadDwgMsg);
    current_ = keep;
    SendMessage(arx::kUnloadAppMsg);
    entry_ = nullptr;
}

// Null when no drawing is open; documents_ is then empty and current_ is 0.
Document* CadHost::Current() {
    return current_ < documents_.size() ? documents_[current_].get() : nullptr;
}

void CadHost::NewDocument() {
    auto document = std::make_unique<Document>();
    // Numbers only count up and are never reused, so after Drawing1 and Drawing2 have closed, the
    // next drawing is still Drawing3.
    document->name = u"Drawing" + Number(++documentsMade_) + u".dwg";
    documents_.push_back(std::move(document));
    // The new drawing becomes current before kLoadDwgMsg, so the module's calls during that
    // message act on it.
    current_ = documents_.size() - 1;
    if (entry_)
        SendMessage(arx::kLoadDwgMsg);
}

// The module hears kUnloadDwgMsg while the drawing is still current. Afterwards the last drawing
// in the list becomes current, not the one next to the closed drawing.
void CadHost::CloseDocument() {
    if (Current() == nullptr) {
        Say(u"No drawing is open.");
        return;
    }
    if (entry_)
        SendMessage(arx::kUnloadDwgMsg);
    documents_.erase(documents_.begin() + static_cast<std::ptrdiff_t>(current_));
    current_ = documents_.empty() ? 0 : documents_.size() - 1;
}

// Names are upper-cased on A–Z. Defining a name again only replaces its code, so each name appears
// once per drawing, and functions belong to the current drawing only.
int CadHost::Defun(const char16_t* name, short code) {
    Document* document = Current();
    if (document == nullptr || name == nullptr || name[0] == 0)
        return arx::RTERROR;
    const std::u16string upper = folv::UpperAZ(name);
    for (auto& [defined, definedCode] : document->functions) {
        if (defined == upper) {
            definedCode = code;
            return arx::RTNORM;
        }
    }
    document->functions.emplace_back(upper, code);
    return arx::RTNORM;
}

// Removes a definition only when both its name and its code match; a wrong code leaves the
// definition in place and returns RTERROR.
int CadHost::Undef(const char16_t* name, short code) {
    Document* document = Current();
    if (document == nullptr || name == nullptr)
        return arx::RTERROR;
    const std::u16string upper = folv::UpperAZ(name);
    auto& functions = document->functions;
    for (auto it = functions.begin(); it != functions.end(); ++it) {
        if (it->first == upper && it->second == code) {
            functions.erase(it);
            return arx::RTNORM;
        }
    }
    return arx::RTERROR;
}

// Meaningful only while CallFunction has set call_, that is, during kInvkSubrMsg.
int CadHost::GetFunCode() const {
    return call_ ? call_->code : arx::RTERROR;
}

// Each Ret call replaces any earlier answer and frees its list. The list is copied, so the module
// keeps ownership of what it passed in.
int CadHost::RetList(const arx::ResultBuffer* list) {
    if (call_ == nullptr)
        return arx::RTERROR;
    ReleaseList(call_->list);
    call_->list = CopyList(list);
    call_->result = Call::Result::List;
    return arx::RTNORM;
}

// CallFunction prints Nil and Void answers the same way, as "RESULT nil".
int CadHost::RetNil() {
    if (call_ == nullptr)
        return arx::RTERROR;
    ReleaseList(call_->list);
    call_->list = nullptr;
    call_->result = Call::Result::Nil;
    return arx::RTNORM;
}

int CadHost::RetVoid() {
    if (call_ == nullptr)
        return arx::RTERROR;
    ReleaseList(call_->list);
    call_->list = nullptr;
    call_->result = Call::Result::Void;
    return arx::RTNORM;
}

// Linear search whose name comparison ignores case on A–Z.
Variable* CadHost::FindVariable(std::u16string_view name) {
    for (Variable& variable : variables_) {
        if (folv::EqualsNoCaseAZ(variable.name, name))
            return &variable;
    }
    return nullptr;
}

// result is overwritten, and text it already held is freed first, so that text must be null or
// come from new[]. A number is narrowed to short.
int CadHost::GetVar(const char16_t* name, arx::ResultBuffer* result) {
    if (name == nullptr || result == nullptr)
        return arx::RTERROR;
    const Variable* variable = FindVariable(name);
    if (variable == nullptr)
        return arx::RTERROR;
    if (IsTextType(result->type)) {
        delete[] result->value.text;
        result->value.text = nullptr;
    }
    if (variable->isText) {
        result->type = arx::RTSTR;
        result->value.text = CopyText(variable->text);
    } else {
        result->type = arx::RTSHORT;
        result->value.shortValue = static_cast<short>(variable->number);
    }
    return arx::RTNORM;
}

// A text variable accepts only RTSTR with non-null text; a number variable accepts RTSHORT or
// RTLONG. Each accepted change is echoed as a SETVAR line.
int CadHost::SetVar(const char16_t* name, const arx::ResultBuffer* value) {
    if (name == nullptr || value == nullptr)
        return arx::RTERROR;
    Variable* variable = FindVariable(name);
    if (variable == nullptr)
        return arx::RTERROR;
    if (variable->isText) {
        if (value->type != arx::RTSTR || value->value.text == nullptr)
            return arx::RTERROR;
        variable->text = value->value.text;
        Say(u"SETVAR " + QuoteLisp(variable->name) + u" " + QuoteLisp(variable->text));
    } else {
        if (value->type == arx::RTSHORT)
            variable->number = value->value.shortValue;
        else if (value->type == arx::RTLONG)
            variable->number = value->value.longValue;
        else
            return arx::RTERROR;
        Say(u"SETVAR " + QuoteLisp(variable->name) + u" " + Number(variable->number));
    }
    return arx::RTNORM;
}

// Echoes the whole command as one COMMAND line, then turns each item into a word for RunCommand;
// any type other than text, short or long is read as a real.
int CadHost::Command(const std::vector<arx::ResultBuffer>& items) {
    std::u16string line = u"COMMAND";
    std::vector<std::u16string> words;
    for (const arx::ResultBuffer& item : items) {
        line += u" " + FormatValue(item);
        if (item.type == arx::RTSTR)
            words.emplace_back(item.value.text ? item.value.text : u"");
        else if (item.type == arx::RTSHORT)
            words.push_back(Number(item.value.shortValue));
        else if (item.type == arx::RTLONG)
            words.push_back(Number(item.value.longValue));
        else
            words.push_back(Real(item.value.real));
    }
    Say(line);
    RunCommand(words);
    return arx::RTNORM;
}

// Only the first word, as CommandWord returns it, chooses the command. -layer passes the remaining
// words to the drawing's layers, with Say for their messages.
void CadHost::RunCommand(const std::vector<std::u16string>& words) {
    Document* document = Current();
    if (words.empty() || document == nullptr)
        return;
    // A new command ends the one that was waiting for its answers.
    document->pending.clear();
    const std::u16string word = CommandWord(words.front());
    if (word == u"-layer") {
        document->layers.Apply({words.begin() + 1, words.end()},
                               [this](std::u16string_view text) { Say(text); });
    } else if (word == u"insert" || word == u"-insert" || word == u"-xref" || word == u"xref") {
        // Waits for the insertion point, scale and rotation the user gives in the drawing.
        document->pending = words.front();
    } else {
        Say(u"Unknown command " + QuoteLisp(words.front()) + u".");
    }
}

// Searches only the LAYER table. The answer is a new four-node chain (type, name, flags, colour)
// that the caller owns and must release.
arx::ResultBuffer* CadHost::TblSearch(const char16_t* table, const char16_t* name) {
    Document* document = Current();
    if (document == nullptr || table == nullptr || name == nullptr ||
        !folv::EqualsNoCaseAZ(table, u"LAYER"))
        return nullptr;
    const Layer* layer = document->layers.Find(name);
    if (layer == nullptr)
        return nullptr;
    arx::ResultBuffer* type = NewNode(arx::kGroupType);
    type->value.text = CopyText(u"LAYER");
    arx::ResultBuffer* layerName = NewNode(arx::kGroupName);
    layerName->value.text = CopyText(layer->name);
    arx::ResultBuffer* flags = NewNode(arx::kGroupFlags);
    flags->value.shortValue = static_cast<short>(layer->flags);
    arx::ResultBuffer* colour = NewNode(arx::kGroupColour);
    colour->value.shortValue = static_cast<short>(layer->colour);
    type->next = layerName;
    layerName->next = flags;
    flags->next = colour;
    return type;
}

int CadHost::Alert(const char16_t* text) {
    Say(u"ALERT " + QuoteLisp(text ? text : u""));
    return arx::RTNORM;
}

// Popping an empty stack does nothing.
void CadHost::PopResource() {
    if (!resources_.empty())
        resources_.pop_back();
}

// Prints one line per layer of the current drawing and marks the current layer.
void CadHost::ListLayers() {
    Document* document = Current();
    if (document == nullptr) {
        Say(u"No drawing is open.");
        return;
    }
    for (const Layer& layer : document->layers.Layers()) {
        std::u16string line = u"LAYER " + QuoteLisp(layer.name) + u" flags " + Number(layer.flags) +
                              u" colour " + Number(layer.colour);
        if (layer.name == document->layers.Current())
            line += u" current";
        Say(line);
    }
}

// Prints all of the current drawing's functions on one line after the drawing's name, in the order
// they were first defined.
void CadHost::ListFunctions() {
    Document* document = Current();
    if (document == nullptr) {
        Say(u"No drawing is open.");
        return;
    }
    std::u16string line = u"FUNCTIONS " + QuoteLisp(document->name);
    for (const auto& [name, code] : document->functions)
        line += u" " + QuoteLisp(name);
    Say(line);
}

void CadHost::CallFunction(std::u16string_view name, const std::vector<LispValue>& args) {
    Document* document = Current();
    const std::u16string upper = folv::UpperAZ(name);
    // -1 stands for "not defined". The module must also be loaded; otherwise the call fails with
    // the same message as an unknown function.
    short code = -1;
    if (document != nullptr) {
        for (const auto& [defined, definedCode] : document->functions) {
            if (defined == upper)
                code = definedCode;
        }
    }
    if (code < 0 || entry_ == nullptr) {
        Say(u"; error: no function definition: " + upper);
        return;
    }
    Call call;
    call.code = code;
    // The arguments are built as a chain owned by call and freed once the answer has been printed.
    arx::ResultBuffer** tail = &call.args;
    for (const LispValue& arg : args)
        AppendArgument(arg, tail);
    // call_ is saved and restored, so a call made while another is running hands the outer Call
    // back to call_ when it ends.
    Call* outer = call_;
    call_ = &call;
    SendMessage(arx::kInvkSubrMsg);
    call_ = outer;
    // afterCall runs once the module has returned, before the result is printed.
    if (afterCall)
        afterCall();
    // A list answer prints as "RESULT (...)"; nil, void, no answer at all or an empty list print
    // "RESULT nil".
    if (call.result == Call::Result::List && call.list != nullptr)
        Say(u"RESULT " + FormatList(call.list));
    else
        Say(u"RESULT nil");
    ReleaseList(call.list);
    ReleaseList(call.args);
}

// Only a list can be evaluated, and () gives nil. SETVAR, GETVAR and COMMAND are compared exactly
// and handled here; any other head goes to the plug-in.
void CadHost::Evaluate(const LispValue& form) {
    if (form.kind != LispValue::Kind::List) {
        Say(u"; error: not a function call");
        return;
    }
    if (form.items.empty()) {
        Say(u"RESULT nil");
        return;
    }
    const LispValue& head = form.items.front();
    if (head.kind != LispValue::Kind::Symbol) {
        Say(u"; error: bad function");
        return;
    }
    const std::vector<LispValue> args(form.items.begin() + 1, form.items.end());
    if (head.text == u"SETVAR" || head.text == u"GETVAR") {
        const bool set = head.text == u"SETVAR";
        // SETVAR takes a name and a value, GETVAR takes only a name, and the name must be a
        // string, as in (GETVAR "CMDECHO").
        if (args.size() != (set ? 2u : 1u) || args[0].kind != LispValue::Kind::String) {
            Say(u"; error: bad argument type");
            return;
        }
        Variable* variable = FindVariable(args[0].text);
        if (variable == nullptr) {
            // An unknown name is an error for SETVAR but simply nil for GETVAR.
            if (set)
                Say(u"; error: AutoCAD variable setting rejected: " + QuoteLisp(args[0].text));
            else
                Say(u"RESULT nil");
            return;
        }
        if (set) {
            const LispValue& value = args[1];
            // A number variable takes only an integer that fits a short, so 40000 is rejected. A
            // successful set echoes the new value as a RESULT line, as a get does.
            if (variable->isText && value.kind == LispValue::Kind::String) {
                variable->text = value.text;
            } else if (!variable->isText && value.kind == LispValue::Kind::Integer &&
                       value.integer >= std::numeric_limits<short>::min() &&
                       value.integer <= std::numeric_limits<short>::max()) {
                variable->number = value.integer;
            } else {
                Say(u"; error: AutoCAD variable setting rejected: " + QuoteLisp(args[0].text));
                return;
            }
        }
        Say(u"RESULT " + (variable->isText ? QuoteLisp(variable->text) : Number(variable->number)));
        return;
    }
    if (head.text == u"COMMAND") {
        std::vector<arx::ResultBuffer> items;
        std::vector<std::u16string> texts;
        // Reserving keeps push_back from reallocating, so the data() pointers stored in items stay
        // valid until Command returns.
        texts.reserve(args.size());
        for (const LispValue& arg : args) {
            arx::ResultBuffer item{};
            if (arg.kind == LispValue::Kind::String) {
                texts.push_back(arg.text);
                item.type = arx::RTSTR;
                item.value.text = texts.back().data();
            } else if (arg.kind == LispValue::Kind::Integer) {
                // Integers go as RTLONG here, whereas function arguments use the smallest fitting
                // type.
                item.type = arx::RTLONG;
                item.value.longValue = static_cast<std::int32_t>(arg.integer);
            } else if (arg.kind == LispValue::Kind::Real) {
                item.type = arx::RTREAL;
                item.value.real = arg.real;
            } else {
                Say(u"; error: bad argument type");
                return;
            }
            items.push_back(item);
        }
        // (COMMAND) with no arguments runs nothing but still answers nil.
        if (!items.empty())
            Command(items);
        Say(u"RESULT nil");
        return;
    }
    CallFunction(head.text, args);
}

// Returns false only for QUIT or EXIT; every other line, even one that fails, keeps the session
// going. Leading spaces and tabs and trailing CR, spaces and tabs are trimmed, and empty lines or
// lines starting with ';' are skipped.
bool CadHost::Execute(std::u16string_view line) {
    std::size_t start = 0;
    while (start < line.size() && (line[start] == u' ' || line[start] == u'\t'))
        ++start;
    line.remove_prefix(start);
    while (!line.empty() && (line.back() == u'\r' || line.back() == u' ' || line.back() == u'\t'))
        line.remove_suffix(1);
    if (line.empty() || line.front() == u';')
        return true;
    if (line.front() == u'(') {
        std::string error;
        auto form = ReadLisp(line, &error);
        if (!form) {
            Say(u"; error: " + folv::FromUtf8(error));
            return true;
        }
        Evaluate(*form);
        return true;
    }
    const std::vector<std::u16string> words = SplitWords(line);
    // DIALOG passes the rest of the line, starting right after its six letters, to dialogDirective
    // without further parsing.
    if (folv::EqualsNoCaseAZ(words.front(), u"DIALOG")) {
        if (dialogDirective)
            dialogDirective(line.substr(6));
        return true;
    }
    // Each word is its own command, run in order: "NEW LAYERS QUIT" makes a drawing, lists its
    // layers and then ends, and words after QUIT are never run.
    for (const std::u16string& word : words) {
        const std::u16string upper = folv::UpperAZ(word);
        if (upper == u"QUIT" || upper == u"EXIT")
            return false;
        if (upper == u"NEW") {
            NewDocument();
        } else if (upper == u"CLOSE") {
            CloseDocument();
        } else if (upper == u"LAYERS") {
            ListLayers();
        } else if (upper == u"FUNCTIONS") {
            ListFunctions();
        } else {
            // Any other word runs the current drawing's C: function of that name with no
            // arguments, so "plot" calls C:PLOT if it is defined.
            Document* document = Current();
            bool defined = false;
            if (document != nullptr) {
                for (const auto& function : document->functions)
                    defined = defined || function.first == u"C:" + upper;
            }
            if (defined)
                CallFunction(u"C:" + upper, {});
            else
                Say(u"Unknown command " + QuoteLisp(upper) + u".");
        }
    }
    return true;
}

}  // namespace folvcad
