#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace folvcad {

struct Layer {
    std::u16string name;
    int flags = 0;   // 1 frozen, 4 locked
    int colour = 7;  // 1 to 255; negative while the layer is off
};

// The layers of one drawing and its current layer. Names compare without regard to A-Z case.
class LayerTable {
  public:
    LayerTable();

    Layer* Find(std::u16string_view name);
    const std::vector<Layer>& Layers() const { return layers_; }
    const std::u16string& Current() const { return current_; }
    bool SetCurrent(std::u16string_view name);

    // Runs the options of a layer command ("on", "off", "t", "f", "lock", "unlock", "set",
    // "m", "c", "new"; "" ends it) against the table. Complaints go to `say`, as the command
    // line would show them.
    void Apply(const std::vector<std::u16string>& options,
               const std::function<void(std::u16string_view)>& say);

  private:
    Layer& Make(std::u16string_view name);

    std::vector<Layer> layers_;
    std::u16string current_;
};

// Whether a command name is the command-line layer command, in any of its spellings.
bool IsLayerCommand(std::u16string_view command);
// The name without its "_" and "." prefixes, lower case: "_.insert" gives "insert".
std::u16string CommandWord(std::u16string_view command);

}  // namespace folvcad
