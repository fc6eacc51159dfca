/*
 * Holds one drawing's layers and current layer, and runs the option words of the command-line
 * layer command against them. Apply reads words through next, mostly in keyword and argument
 * pairs; colour takes a third word for the layer names. The layer changes go through forEach,
 * which splits a comma list and changes each existing layer. A layer that is off keeps its colour
 * as a negative number, while frozen and locked are bits 1 and 4 of flags.
 */
#include "tools/folvcad/layer_table.h"

#include <cstdlib>
#include <optional>

#include "platform/text.h"

namespace folvcad {

namespace {

// A layer option's names: a comma-separated list.
std::vector<std::u16string> SplitNames(std::u16string_view list) {
    // Empty pieces are skipped, so "a,,b" gives "a" and "b". Looping while start <= size also
    // reads the piece after the last comma, so "a," gives only "a" and "" gives nothing.
    std::vector<std::u16string> names;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(u',', start);
        if (comma == std::u16string_view::npos)
            comma = list.size();
        std::u16string_view name = list.substr(start, comma - start);
        if (!name.empty())
            names.emplace_back(name);
        start = comma + 1;
    }
    return names;
}

// A colour number 1 to 255, or a standard colour name.
int ParseColour(std::u16string_view text) {
    // Names are checked first, case-insensitively, so "Blue" gives 5. Otherwise only one to three
    // digits are accepted: "007" gives 7, "256" and "12a" give 0, which callers treat as invalid.
    static const char16_t* const kNames[] = {u"red",  u"yellow",  u"green", u"cyan",
                                             u"blue", u"magenta", u"white"};
    const std::u16string lower = folv::LowerAZ(text);
    for (int i = 0; i < 7; ++i) {
        if (lower == kNames[i])
            return i + 1;
    }
    if (text.empty() || text.size() > 3)
        return 0;
    int value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c - u'0');
    }
    return value >= 1 && value <= 255 ? value : 0;
}

std::u16string Quote(std::u16string_view name) {
    return u"\"" + std::u16string(name) + u"\"";
}

}  // namespace

// The table never starts empty: layer "0", colour 7, is created and made current.
LayerTable::LayerTable() {
    layers_.push_back({u"0", 0, 7});
    current_ = u"0";
}

Layer* LayerTable::Find(std::u16string_view name) {
    for (Layer& layer : layers_) {
        if (folv::EqualsNoCaseAZ(layer.name, name))
            return &layer;
    }
    return nullptr;
}

// A frozen layer, bit 1, cannot become current. The stored spelling of the name is kept, not the
// one asked for.
bool LayerTable::SetCurrent(std::u16string_view name) {
    Layer* layer = Find(name);
    if (layer == nullptr || (layer->flags & 1) != 0)
        return false;
    current_ = layer->name;
    return true;
}

// Returns an existing layer unchanged, so "new" on a known name alters nothing.
Layer& LayerTable::Make(std::u16string_view name) {
    if (Layer* layer = Find(name))
        return *layer;
    layers_.push_back({std::u16string(name), 0, 7});
    return layers_.back();
}

void LayerTable::Apply(const std::vector<std::u16string>& options,
                       const std::function<void(std::u16string_view)>& say) {
    std::size_t i = 0;
    auto next = [&]() -> std::optional<std::u16string> {
        if (i >= options.size())
            return std::nullopt;
        return options[i++];
    };
    // Each named layer that exists gets the change; the others are reported.
    auto forEach = [&](std::u16string_view list, const std::function<void(Layer&)>& change) {
        for (const std::u16string& name : SplitNames(list)) {
            if (Layer* layer = Find(name))
                change(*layer);
            else
                say(u"No matching layer(s) found for " + Quote(name) + u".");
        }
    };
    while (auto option = next()) {
        std::u16string word = folv::LowerAZ(*option);
        // A leading underscore is dropped, so "_off" works like "off".
        if (!word.empty() && word.front() == u'_')
            word.erase(0, 1);
        // The empty answer ends the command and any words after it are ignored.
        if (word.empty())
            return;  // the empty answer ends the command
        auto argument = next();
        if (!argument) {
            say(u"Layer option " + Quote(*option) + u" waits for a name.");
            return;
        }
        if (word == u"on") {
            // Turning a layer on or off only flips the sign, so the colour number survives.
            forEach(*argument, [](Layer& l) {
                if (l.colour < 0)
                    l.colour = -l.colour;
            });
        } else if (word == u"off") {
            forEach(*argument, [](Layer& l) {
                if (l.colour > 0)
                    l.colour = -l.colour;
            });
        } else if (word == u"t" || word == u"thaw") {
            forEach(*argument, [](Layer& l) { l.flags &= ~1; });
        } else if (word == u"f" || word == u"freeze") {
            // The layer is compared against current_ by name, so the current layer is reported
            // rather than frozen.
            forEach(*argument, [&](Layer& l) {
                if (folv::EqualsNoCaseAZ(l.name, current_))
                    say(u"Cannot freeze layer " + Quote(l.name) + u".  It is the CURRENT layer.");
                else
                    l.flags |= 1;
            });
        } else if (word == u"lo" || word == u"lock") {
            forEach(*argument, [](Layer& l) { l.flags |= 4; });
        } else if (word == u"u" || word == u"unlock") {
            forEach(*argument, [](Layer& l) { l.flags &= ~4; });
        } else if (word == u"s" || word == u"set") {
            // Going through SetCurrent makes a frozen layer refuse to become current.
            Layer* layer = Find(*argument);
            if (layer == nullptr)
                say(u"Cannot find layer " + Quote(*argument) + u".");
            else if (!SetCurrent(layer->name))
                say(u"Cannot set current layer to frozen layer " + Quote(layer->name) + u".");
        } else if (word == u"m" || word == u"make") {
            // Unlike "set", "make" creates the layer if needed, thaws it and makes it current
            // directly.
            Layer& layer = Make(*argument);
            layer.flags &= ~1;
            current_ = layer.name;
        } else if (word == u"n" || word == u"new") {
            for (const std::u16string& name : SplitNames(*argument))
                Make(name);
        } else if (word == u"c" || word == u"color" || word == u"colour") {
            // Example: "c", "red", "a,b" gives colour 1 to a and b. A layer that is off gets -1 so
            // it stays off.
            const int colour = ParseColour(*argument);
            auto names = next();
            if (!names) {
                say(u"Layer option \"c\" waits for the layers.");
                return;
            }
            if (colour == 0) {
                say(u"Invalid colour " + Quote(*argument) + u".");
                // An invalid colour still uses up the names word, and the remaining options go on.
                continue;
            }
            forEach(*names, [colour](Layer& l) { l.colour = l.colour < 0 ? -colour : colour; });
        } else {
            // An unknown keyword stops the options that follow.
            say(u"Invalid option keyword " + Quote(*option) + u".");
            return;
        }
    }
}

// Every leading '_' and '.' is skipped, so "_.-LAYER" gives "-layer".
std::u16string CommandWord(std::u16string_view command) {
    std::size_t start = 0;
    while (start < command.size() && (command[start] == u'_' || command[start] == u'.'))
        ++start;
    return folv::LowerAZ(command.substr(start));
}

bool IsLayerCommand(std::u16string_view command) {
    return CommandWord(command) == u"-layer";
}

}  // namespace folvcad
