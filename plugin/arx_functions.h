#pragma once

#include "plugin/arx_api.h"

namespace folx {

// The host functions the plug-in calls, found in the process at initialisation. The push
// and pop of a resource handle are optional; everything else is required.
struct ArxFunctions {
    arx::DefunFn* acedDefun = nullptr;
    arx::UndefFn* acedUndef = nullptr;
    arx::GetFunCodeFn* acedGetFunCode = nullptr;
    arx::GetArgsFn* acedGetArgs = nullptr;
    arx::RetListFn* acedRetList = nullptr;
    arx::RetNilFn* acedRetNil = nullptr;
    arx::RetVoidFn* acedRetVoid = nullptr;
    arx::BuildListFn* acutBuildList = nullptr;
    arx::RelRbFn* acutRelRb = nullptr;
    arx::GetVarFn* acedGetVar = nullptr;
    arx::SetVarFn* acedSetVar = nullptr;
    arx::CommandFn* acedCommand = nullptr;
    arx::TblSearchFn* acdbTblSearch = nullptr;
    arx::PrintfFn* acutPrintf = nullptr;
    arx::AlertFn* acedAlert = nullptr;
    arx::PushResourceHandleFn* pushResourceHandle = nullptr;
    arx::PopResourceHandleFn* popResourceHandle = nullptr;

    // Every required function is there.
    bool Complete() const;
};

// The functions in use. Tests may fill them with their own.
ArxFunctions& Arx();

// Looks every function up by name in the running process. False (and the table left as it
// was) when a required one is missing.
bool ResolveArxFunctions();

}  // namespace folx
