// The host's answers at start-up: the start folder and filter buffers filled with any of their
// 260 characters, terminated or not, any result and any mask; then the start-up's use of them
// and the hand-over of the choice back to the host.
//
// Input: byte 0 flags (bit 0 folder answered, bit 1 filter answered, bit 2 folder terminated,
// bit 3 filter terminated), bytes 1-4 the mask, the rest split into the two answers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "model/host_bridge.h"
#include "model/session.h"
#include "platform/prompts.h"

namespace {

struct Answer {
    std::u16string text;
    int result = 0;
    bool terminated = true;
};

Answer dirAnswer;
Answer extAnswer;
int maskAnswer = 0;
std::size_t longestArgument = 0;

int Fill(char16_t* buffer, const Answer& answer) {
    const std::size_t n = answer.text.size() < 260 ? answer.text.size() : 260;
    answer.text.copy(buffer, n);
    if (answer.terminated && n < 260)
        buffer[n] = 0;
    return answer.result;
}
int GetStartDir(char16_t* buffer) {
    return Fill(buffer, dirAnswer);
}
int GetStartExt(char16_t* buffer) {
    return Fill(buffer, extAnswer);
}
int GetWhatToGrayOut() {
    return maskAnswer;
}
// Every string the host receives must end within what the explorer may hold.
void Receive(const char16_t* text) {
    const std::size_t n = std::u16string(text).size();
    if (n > longestArgument)
        longestArgument = n;
}

std::u16string Units(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    const std::uint8_t flags = data[0];
    std::memcpy(&maskAnswer, data + 1, 4);
    const std::size_t half = (size - 5) / 2;
    dirAnswer = {Units(data + 5, half), (flags & 1) ? 1 : 0, (flags & 4) != 0};
    extAnswer = {Units(data + 5 + half, size - 5 - half), (flags & 2) ? 1 : 0, (flags & 8) != 0};
    longestArgument = 0;

    folv::HostFunctionTable table;
    table.getStartDir = &GetStartDir;
    table.getStartExt = &GetStartExt;
    table.getWhatToGrayOut = &GetWhatToGrayOut;
    table.setDefLayer = &Receive;
    table.setDefColour = &Receive;
    table.setSelectedFile = &Receive;
    table.setWorkingDirPath = &Receive;
    table.setAcadCommandToExec = &Receive;
    folv::ScriptedPrompts prompts;
    auto session = folv::MakePluginSession(table, prompts);
    session->LocateSettings();
    session->hostDefaultsMissing = session->ReadHostDefaults() == 0;
    session->selectedFile = session->PrepareListing();
    session->hostCommand = u"insert";
    session->InformHost(-1);
    if (longestArgument >= 260 * 2)
        __builtin_trap();
    return 0;
}
