// The functions the plug-in finds in this program, by name. Each forwards to the running
// host; with none (before main has made it) they fail.

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/text.h"
#include "plugin/arx_api.h"
#include "tools/folvcad/cad_host.h"

using arx::ResultBuffer;
using folvcad::ActiveHost;

// Makes the host's functions available to the plug-in under their C names. Most of them forward to
// the host that ActiveHost returns, and they answer RTERROR or null while there is none.
// acutBuildList and acutRelRb need no host: they build and free result-buffer chains through
// NewNode and ReleaseList, so a list built here must be freed there. acedCommand and acutPrintf
// first read their variable arguments into a vector or a text, stopping at the end marker or at
// kMaxValues. FOLVCAD_EXPORT gives each function C linkage and default visibility, so the loaded
// module can resolve it from this program.
#define FOLVCAD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// More values than any command or list of the plug-in needs: a list without its end
// marker stops here instead of reading the stack forever.
constexpr int kMaxValues = 256;

}  // namespace

FOLVCAD_EXPORT int acedDefun(const char16_t* name, short code) {
    return ActiveHost() ? ActiveHost()->Defun(name, code) : arx::RTERROR;
}

FOLVCAD_EXPORT int acedUndef(const char16_t* name, short code) {
    return ActiveHost() ? ActiveHost()->Undef(name, code) : arx::RTERROR;
}

FOLVCAD_EXPORT int acedGetFunCode(void) {
    return ActiveHost() ? ActiveHost()->GetFunCode() : arx::RTERROR;
}

FOLVCAD_EXPORT ResultBuffer* acedGetArgs(void) {
    return ActiveHost() ? ActiveHost()->GetArgs() : nullptr;
}

FOLVCAD_EXPORT int acedRetList(const ResultBuffer* list) {
    return ActiveHost() ? ActiveHost()->RetList(list) : arx::RTERROR;
}

FOLVCAD_EXPORT int acedRetNil(void) {
    return ActiveHost() ? ActiveHost()->RetNil() : arx::RTERROR;
}

FOLVCAD_EXPORT int acedRetVoid(void) {
    return ActiveHost() ? ActiveHost()->RetVoid() : arx::RTERROR;
}

FOLVCAD_EXPORT ResultBuffer* acutBuildList(int type, ...) {
    ResultBuffer* head = nullptr;
    ResultBuffer** tail = &head;
    std::va_list args;
    va_start(args, type);
    bool ok = true;
    // The list ends at a type of 0. count stops at kMaxValues, so a list that lacks its 0 fails
    // and frees what was built instead of reading on.
    for (int count = 0; type != 0; type = va_arg(args, int), ++count) {
        if (count == kMaxValues) {
            ok = false;
            break;
        }
        // Each node is linked in before its value is read, so on any failure ReleaseList(head)
        // also frees the node that was only partly filled.
        ResultBuffer* node = folvcad::NewNode(static_cast<short>(type));
        *tail = node;
        tail = &node->next;
        switch (type) {
            case arx::RTSTR: {
                const char16_t* text = va_arg(args, const char16_t*);
                node->type = arx::RTSHORT;  // no text yet: released as a number
                if (text == nullptr) {
                    ok = false;
                    break;
                }
                // The text is copied, so the caller's string need not outlive the list; for
                // example, u"ab" becomes a new array of 3 units ending in 0.
                const std::u16string_view view(text);
                node->value.text = new char16_t[view.size() + 1];
                view.copy(node->value.text, view.size());
                node->value.text[view.size()] = 0;
                node->type = arx::RTSTR;
                break;
            }
            case arx::RTSHORT:
                // Variadic arguments narrower than int arrive promoted to int, so they are read as
                // int and then narrowed; RTLONG is read as int as well.
                node->value.shortValue = static_cast<short>(va_arg(args, int));
                break;
            case arx::RTLONG:
                node->value.longValue = va_arg(args, int);
                break;
            case arx::RTREAL:
                // A float passed through ... arrives as a double, so double is the only type that
                // can be read here.
                node->value.real = va_arg(args, double);
                break;
            // List brackets, nil and T carry no value, so nothing is read from the arguments for
            // them.
            case arx::RTLB:
            case arx::RTLE:
            case arx::RTNIL:
            case arx::RTT:
                break;
            default:
                // The size of an unknown value is unknown: nothing after it can be read.
                ok = false;
                break;
        }
        if (!ok)
            break;
    }
    va_end(args);
    // On any failure the whole chain is freed and null is returned, so the caller never receives a
    // partial list.
    if (!ok) {
        folvcad::ReleaseList(head);
        return nullptr;
    }
    return head;
}

// Frees any chain from acutBuildList or from a host answer. A null list is accepted because
// ReleaseList stops at once, and the result is always RTNORM.
FOLVCAD_EXPORT int acutRelRb(ResultBuffer* list) {
    folvcad::ReleaseList(list);
    return arx::RTNORM;
}

FOLVCAD_EXPORT int acedGetVar(const char16_t* name, ResultBuffer* result) {
    return ActiveHost() ? ActiveHost()->GetVar(name, result) : arx::RTERROR;
}

FOLVCAD_EXPORT int acedSetVar(const char16_t* name, const ResultBuffer* value) {
    return ActiveHost() ? ActiveHost()->SetVar(name, value) : arx::RTERROR;
}

// Unlike acutBuildList, this list ends at RTNONE, and each item is a value in a vector rather than
// a linked node.
FOLVCAD_EXPORT int acedCommand(int type, ...) {
    std::vector<ResultBuffer> items;
    std::va_list args;
    va_start(args, type);
    bool ok = true;
    for (; type != arx::RTNONE; type = va_arg(args, int)) {
        if (items.size() == kMaxValues) {
            ok = false;
            break;
        }
        ResultBuffer item{};
        item.type = static_cast<short>(type);
        if (type == arx::RTSTR) {
            // The text pointer is borrowed, not copied, so it only has to stay valid until Command
            // returns.
            item.value.text = const_cast<char16_t*>(va_arg(args, const char16_t*));
            if (item.value.text == nullptr)
                ok = false;
        } else if (type == arx::RTSHORT) {
            item.value.shortValue = static_cast<short>(va_arg(args, int));
        } else if (type == arx::RTLONG) {
            item.value.longValue = va_arg(args, int);
        } else if (type == arx::RTREAL) {
            item.value.real = va_arg(args, double);
        } else {
            // Only strings, shorts, longs and reals are accepted; any other type, list brackets
            // included, fails the whole call.
            ok = false;
        }
        if (!ok)
            break;
        items.push_back(item);
    }
    va_end(args);
    // A bad argument and a missing host both give RTERROR, and in neither case does any part of
    // the command reach the host.
    if (!ok || ActiveHost() == nullptr)
        return arx::RTERROR;
    return ActiveHost()->Command(items);
}

FOLVCAD_EXPORT ResultBuffer* acdbTblSearch(const char16_t* table, const char16_t* name, int) {
    return ActiveHost() ? ActiveHost()->TblSearch(table, name) : nullptr;
}

// Knows only %s (UTF-16 text, with null shown as "(null)"), %d and %%. Any other % is kept as a
// bare '%', and the character after it follows as plain text, so "%x5" prints "%x5". Returns the
// number of UTF-16 units printed.
FOLVCAD_EXPORT int acutPrintf(const char16_t* format, ...) {
    if (format == nullptr || ActiveHost() == nullptr)
        return arx::RTERROR;
    std::u16string text;
    std::va_list args;
    va_start(args, format);
    for (const char16_t* p = format; *p != 0; ++p) {
        if (*p != u'%') {
            text.push_back(*p);
            continue;
        }
        const char16_t kind = p[1];
        if (kind == u's') {
            const char16_t* value = va_arg(args, const char16_t*);
            text += value ? value : u"(null)";
            ++p;
        } else if (kind == u'd') {
            text += folv::FromUtf8(std::to_string(va_arg(args, int)));
            ++p;
        } else if (kind == u'%') {
            text.push_back(u'%');
            ++p;
        } else {
            text.push_back(u'%');
        }
    }
    va_end(args);
    // The whole formatted text goes to the host in a single Print call.
    ActiveHost()->Print(text);
    return static_cast<int>(text.size());
}

FOLVCAD_EXPORT int acedAlert(const char16_t* text) {
    return ActiveHost() ? ActiveHost()->Alert(text) : arx::RTERROR;
}

// Without a host, pushing and popping do nothing.
FOLVCAD_EXPORT void acDocPushResourceHandle(void* module) {
    if (ActiveHost())
        ActiveHost()->PushResource(module);
}

FOLVCAD_EXPORT void acDocPopResourceHandle(void) {
    if (ActiveHost())
        ActiveHost()->PopResource();
}
