#pragma once

// The functions and values the plug-in and its host agree on: application messages, result
// buffers and the host functions the plug-in calls. The host exports the functions with C
// linkage under these names; the plug-in finds them in the process when it is initialised,
// so any program that provides them can run it. Texts are NUL-terminated UTF-16.

#include <cstdint>

namespace arx {

// Application messages, in the order of the application object's operations.
enum AppMessage : int {
    kInitAppMsg = 0,
    kUnloadAppMsg = 1,
    kLoadDwgMsg = 2,
    kUnloadDwgMsg = 3,
    kInvkSubrMsg = 4,
    kCfgMsg = 5,
    kEndDialogMsg = 14,
    kNullMsg = 15,
};

enum AppRetCode : int {
    kRetOK = 0,
    kRetError = 3,
};

// Type codes of a result buffer, and the results of host calls.
enum ResultType : short {
    RTNONE = 5000,
    RTREAL = 5001,
    RTSHORT = 5003,
    RTSTR = 5005,
    RTLONG = 5010,
    RTVOID = 5014,
    RTLB = 5016,
    RTLE = 5017,
    RTNIL = 5019,
    RTT = 5021,
};

inline constexpr int RTNORM = 5100;
inline constexpr int RTERROR = -5001;

// Group codes of a table record.
inline constexpr short kGroupType = 0;
inline constexpr short kGroupName = 2;
inline constexpr short kGroupColour = 62;
inline constexpr short kGroupFlags = 70;

// Layer flags.
inline constexpr int kLayerFrozen = 1;
inline constexpr int kLayerLocked = 4;

// One typed value of a list. `type` is a ResultType or, in a table record, a group code.
// Lists made by the host (acutBuildList, acdbTblSearch, acedGetArgs) are the host's and
// are released through acutRelRb, text included.
struct ResultBuffer {
    ResultBuffer* next;
    short type;
    union {
        double real;
        short shortValue;
        std::int32_t longValue;
        char16_t* text;
    } value;
};

extern "C" {
typedef int DefunFn(const char16_t* name, short code);
typedef int UndefFn(const char16_t* name, short code);
typedef int GetFunCodeFn(void);
// The arguments of the call being answered; the host keeps them.
typedef ResultBuffer* GetArgsFn(void);
typedef int RetListFn(const ResultBuffer* list);
typedef int RetNilFn(void);
typedef int RetVoidFn(void);
// Pairs of (type, value) ended by 0; RTSTR takes a const char16_t*, RTSHORT and RTLONG an
// int, RTREAL a double, RTLB, RTLE, RTNIL, RTT none. Null when a value cannot be stored.
typedef ResultBuffer* BuildListFn(int type, ...);
typedef int RelRbFn(ResultBuffer* list);
// Fills `result`, a node made by acutBuildList; a text value is the host's.
typedef int GetVarFn(const char16_t* name, ResultBuffer* result);
typedef int SetVarFn(const char16_t* name, const ResultBuffer* value);
// Pairs of (type, value) ended by RTNONE: one command sequence for the command line.
typedef int CommandFn(int type, ...);
// The record `name` of `table` in the current drawing, or null; `next` non-zero advances
// the table's read position.
typedef ResultBuffer* TblSearchFn(const char16_t* table, const char16_t* name, int next);
// `format` takes %s (a UTF-16 text), %d and %%.
typedef int PrintfFn(const char16_t* format, ...);
typedef int AlertFn(const char16_t* text);
// Makes a module's resources current for the host's resource lookup, and back.
typedef void PushResourceHandleFn(void* module);
typedef void PopResourceHandleFn(void);
// The plug-in's exports.
typedef int EntryPointFn(int message, void* packet);
typedef int GetApiVersionFn(void);
}

}  // namespace arx
