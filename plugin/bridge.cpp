/*
 * Holds the single state the explorer dialog and the explorer command share, and hands it to the
 * explorer as a table of plain host functions. The getters copy the start folder and filter into
 * buffers the explorer supplies. The setters copy the explorer's choice back into fixed buffers,
 * which the command reads when it builds its result. Clear empties everything and is called before
 * each run.
 */
#include "plugin/bridge.h"

#include <string_view>

namespace folx {

namespace {

BridgeState state;

template <std::size_t N>
int CopyOut(const folv::WideBuffer<N>& item, char16_t* buffer) {
    // Returns 0 and writes nothing for an empty item or a null buffer, 1 once text and terminator
    // are copied.
    if (item.empty() || buffer == nullptr)
        return 0;
    // The explorer's buffers hold 260 characters; a longer item is not handed out.
    if (item.size() + 1 > folv::host_api::kHostBufferLength)
        return 0;
    item.View().copy(buffer, item.size());
    buffer[item.size()] = 0;
    return 1;
}

template <std::size_t N>
void CopyIn(folv::WideBuffer<N>& item, const char16_t* text) {
    // Null or empty text leaves the item as it was, so a setter can never clear an item.
    if (text == nullptr || text[0] == 0)
        return;
    item.Assign(std::u16string_view(text));
}

int GetStartDir(char16_t* buffer) {
    return CopyOut(state.startPath, buffer);
}

int GetStartExt(char16_t* buffer) {
    return CopyOut(state.startFilter, buffer);
}

int GetWhatToGrayOut() {
    return state.grayOutMask;
}

void SetSelectedFile(const char16_t* text) {
    CopyIn(state.selectedFile, text);
}

void SetWorkingDirPath(const char16_t* text) {
    CopyIn(state.workingFolder, text);
}

void SetAcadCommandToExec(const char16_t* text) {
    CopyIn(state.command, text);
}

void SetDefLayer(const char16_t* text) {
    CopyIn(state.layer, text);
}

void SetDefColour(const char16_t* text) {
    CopyIn(state.colour, text);
}

}  // namespace

void BridgeState::Clear() {
    startPath.Clear();
    startFilter.Clear();
    selectedFile.Clear();
    workingFolder.Clear();
    command.Clear();
    layer.Clear();
    colour.Clear();
    grayOutMask = 0;
    argumentGiven = false;
}

BridgeState& Bridge() {
    return state;
}

folv::HostFunctionTable BridgeFunctions() {
    folv::HostFunctionTable table;
    table.getStartDir = &GetStartDir;
    table.getStartExt = &GetStartExt;
    table.getWhatToGrayOut = &GetWhatToGrayOut;
    table.setDefLayer = &SetDefLayer;
    table.setDefColour = &SetDefColour;
    table.setSelectedFile = &SetSelectedFile;
    table.setWorkingDirPath = &SetWorkingDirPath;
    table.setAcadCommandToExec = &SetAcadCommandToExec;
    table.acadInsert = &InsertDrawing;
    table.acadXRef = &AttachDrawing;
    return table;
}

}  // namespace folx
