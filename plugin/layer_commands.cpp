// The commands the plug-in sends to the command line for a drawing chosen in the explorer.

#include <optional>
#include <string_view>

#include "plugin/arx_functions.h"
#include "plugin/bridge.h"

namespace folx {

namespace {

using arx::ResultBuffer;

// The underscore, dot and hyphen ask for the untranslated built-in command-line form of the layer
// command, so the English option words below are understood.
constexpr char16_t kLayerCommand[] = u"_.-layer";

// The value of a short system variable, or none when it cannot be read.
std::optional<short> ReadShortVariable(const char16_t* name) {
    const ArxFunctions& a = Arx();
    // The one-node list only supplies a host-made node for acedGetVar to fill; it is released
    // whether or not the read succeeds.
    ResultBuffer* node = a.acutBuildList(arx::RTSHORT, 0, 0);
    if (node == nullptr)
        return std::nullopt;
    std::optional<short> value;
    // A failed read or a value of another type yields none.
    if (a.acedGetVar(name, node) == arx::RTNORM && node->type == arx::RTSHORT)
        value = node->value.shortValue;
    a.acutRelRb(node);
    return value;
}

void WriteShortVariable(const char16_t* name, short value) {
    // This node is built on the stack, unlike the read node, because acedSetVar only reads the
    // value it is given.
    ResultBuffer node{};
    node.type = arx::RTSHORT;
    node.value.shortValue = value;
    Arx().acedSetVar(name, &node);
}

// What the drawing's layer table says of one layer.
struct LayerRecord {
    bool exists = false;
    std::optional<int> flags;
    std::optional<int> colour;
};

LayerRecord FindLayer(const char16_t* name) {
    const ArxFunctions& a = Arx();
    LayerRecord record;
    // A zero last argument leaves the table's read position where it was.
    ResultBuffer* definition = a.acdbTblSearch(u"LAYER", name, 0);
    if (definition == nullptr)
        return record;
    record.exists = true;
    for (const ResultBuffer* entry = definition; entry != nullptr; entry = entry->next) {
        // Only the first flags (70) and colour (62) groups are kept; any later duplicates are
        // ignored.
        if (entry->type == arx::kGroupFlags && !record.flags)
            record.flags = entry->value.shortValue;
        else if (entry->type == arx::kGroupColour && !record.colour)
            record.colour = entry->value.shortValue;
    }
    a.acutRelRb(definition);
    return record;
}

void MakeLayerCurrent(const char16_t* layer, const char16_t* colour) {
    const ArxFunctions& a = Arx();
    const LayerRecord record = FindLayer(layer);
    // Echo is turned off so the layer commands are not shown; an unreadable CMDECHO is restored as
    // 1.
    const short echo = ReadShortVariable(u"CMDECHO").value_or(1);
    WriteShortVariable(u"CMDECHO", 0);

    if (record.exists) {
        if (record.flags) {
            // A negative colour number marks a layer that is turned off, so it is turned on before
            // it is made current.
            if (record.colour && *record.colour < 0) {
                a.acedCommand(arx::RTSTR, kLayerCommand, arx::RTSTR, u"on", arx::RTSTR, layer,
                              arx::RTSTR, u"", arx::RTNONE);
            }
            const int flags = *record.flags;
            const bool frozen = (flags & arx::kLayerFrozen) != 0;
            const bool locked = (flags & arx::kLayerLocked) != 0;
            // Flags 5 (frozen 1 plus locked 4) thaw and unlock in one command, 4 only unlocks, 1
            // only thaws and 0 sends nothing; each sequence ends with an empty string to leave the
            // command.
            if (frozen && locked) {
                a.acedCommand(arx::RTSTR, kLayerCommand, arx::RTSTR, u"t", arx::RTSTR, layer,
                              arx::RTSTR, u"unlock", arx::RTSTR, layer, arx::RTSTR, u"",
                              arx::RTNONE);
            } else if (locked) {
                a.acedCommand(arx::RTSTR, kLayerCommand, arx::RTSTR, u"unlock", arx::RTSTR, layer,
                              arx::RTSTR, u"", arx::RTNONE);
            } else if (frozen) {
                a.acedCommand(arx::RTSTR, kLayerCommand, arx::RTSTR, u"t", arx::RTSTR, layer,
                              arx::RTSTR, u"", arx::RTNONE);
            }
            // The layer is set current only after it has been made usable.
            a.acedCommand(arx::RTSTR, kLayerCommand, arx::RTSTR, u"set", arx::RTSTR, layer,
                          arx::RTSTR, u"", arx::RTNONE);
        } else {
            // Without flags the layer's state is unknown, so it is not touched.
            a.acutPrintf(u"\nCould not define DXF code 70! Current layer will not be changed.");
        }
    } else if (colour[0] != 0) {
        // A missing layer is made, which also makes it current, and given the colour when one was
        // handed over.
        a.acedCommand(arx::RTSTR, kLayerCommand, arx::RTSTR, u"m", arx::RTSTR, layer, arx::RTSTR,
                      u"c", arx::RTSTR, colour, arx::RTSTR, layer, arx::RTSTR, u"", arx::RTNONE);
    } else {
        a.acedCommand(arx::RTSTR, kLayerCommand, arx::RTSTR, u"m", arx::RTSTR, layer, arx::RTSTR,
                      u"", arx::RTNONE);
    }

    // Restored on every path, including when no flags were found.
    WriteShortVariable(u"CMDECHO", echo);
}

}  // namespace

void InsertDrawing(const char16_t* path) {
    const BridgeState& s = Bridge();
    // A folder argument means the explorer only reports the choice, so no command is sent.
    if (s.argumentGiven || path == nullptr || !Arx().Complete())
        return;
    // A page that keeps the current layer says so with this word, in any case.
    if (!s.layer.empty() &&
        folv::LowerAZ(s.layer.View()).find(u"current_layer") == std::u16string::npos) {
        MakeLayerCurrent(s.layer.CStr(), s.colour.CStr());
    }
    // Only the path is supplied; the command's later prompts are not answered here.
    Arx().acedCommand(arx::RTSTR, u"_.insert", arx::RTSTR, path, arx::RTNONE);
}

void AttachDrawing(const char16_t* path) {
    if (Bridge().argumentGiven || path == nullptr || !Arx().Complete())
        return;
    // "A" selects the attach option of the command-line form of xref.
    Arx().acedCommand(arx::RTSTR, u"_.-xref", arx::RTSTR, u"A", arx::RTSTR, path, arx::RTNONE);
}

}  // namespace folx
