#pragma once

#include "model/host_bridge.h"
#include "platform/text.h"

namespace folx {

// What the explorer and the explorer command hand each other, from module load to unload.
// A text that does not fit its buffer is refused: the item keeps what it had.
struct BridgeState {
    folv::WideBuffer<260> startPath;
    folv::WideBuffer<264> startFilter;
    folv::WideBuffer<264> selectedFile;
    folv::WideBuffer<264> workingFolder;
    folv::WideBuffer<264> command;
    folv::WideBuffer<264> layer;
    folv::WideBuffer<264> colour;
    int grayOutMask = 0;
    // The explorer was called with a folder: it reports the choice and sends no command.
    bool argumentGiven = false;

    void Clear();
};

BridgeState& Bridge();

// The explorer's host functions in this build: the getters, the setters and the two
// operations below. No AcadParameter, AcadOpen or AcadRecover.
folv::HostFunctionTable BridgeFunctions();

// Makes the layer current (or creates it with the colour) and starts inserting the drawing.
void InsertDrawing(const char16_t* path);
// Starts attaching the drawing as an external reference.
void AttachDrawing(const char16_t* path);

}  // namespace folx
