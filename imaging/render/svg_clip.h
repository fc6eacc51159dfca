#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// QtSvg draws clip-path references as if they were not there. The SVG of an enhanced metafile
// is therefore drawn in passes: each pass shows one run of consecutive elements that share a
// clip (every other element hidden), and a clipped pass comes with a mask document that shows
// the clip's region filled in black where the run's first element stood.

namespace folv::render {

struct SvgPass {
    std::string document;
    std::string mask;  // empty: the pass is not clipped
};

// The passes that draw `svg` in order. One pass with `svg` itself when nothing in it is
// clipped, and also when it would take more than `maxPasses` passes (it is then drawn
// unclipped rather than slowly).
std::vector<SvgPass> SplitByClip(std::string_view svg, std::size_t maxPasses);

}  // namespace folv::render
