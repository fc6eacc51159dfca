/*
 * Fills the process-wide table of host functions by looking each exported name up among the
 * modules already loaded into the process. Resolution works on a local copy and replaces the
 * shared table only when every required function was found, so a partial lookup never puts
 * half-filled pointers into use.
 */
#include "plugin/arx_functions.h"

#include <dlfcn.h>

namespace folx {

namespace {

ArxFunctions functions;

template <typename Fn>
void Find(Fn*& slot, const char* name) {
    // RTLD_DEFAULT searches the global symbol scope; a name nothing exports leaves the slot null.
    slot = reinterpret_cast<Fn*>(::dlsym(RTLD_DEFAULT, name));
}

}  // namespace

bool ArxFunctions::Complete() const {
    // The two resource-handle functions are left out, so their absence alone never makes the table
    // incomplete.
    return acedDefun && acedUndef && acedGetFunCode && acedGetArgs && acedRetList && acedRetNil &&
           acedRetVoid && acutBuildList && acutRelRb && acedGetVar && acedSetVar && acedCommand &&
           acdbTblSearch && acutPrintf && acedAlert;
}

ArxFunctions& Arx() {
    return functions;
}

bool ResolveArxFunctions() {
    ArxFunctions found;
    Find(found.acedDefun, "acedDefun");
    Find(found.acedUndef, "acedUndef");
    Find(found.acedGetFunCode, "acedGetFunCode");
    Find(found.acedGetArgs, "acedGetArgs");
    Find(found.acedRetList, "acedRetList");
    Find(found.acedRetNil, "acedRetNil");
    Find(found.acedRetVoid, "acedRetVoid");
    Find(found.acutBuildList, "acutBuildList");
    Find(found.acutRelRb, "acutRelRb");
    Find(found.acedGetVar, "acedGetVar");
    Find(found.acedSetVar, "acedSetVar");
    Find(found.acedCommand, "acedCommand");
    Find(found.acdbTblSearch, "acdbTblSearch");
    Find(found.acutPrintf, "acutPrintf");
    Find(found.acedAlert, "acedAlert");
    Find(found.pushResourceHandle, "acDocPushResourceHandle");
    Find(found.popResourceHandle, "acDocPopResourceHandle");
    if (!found.Complete())
        return false;
    functions = found;
    return true;
}

}  // namespace folx
