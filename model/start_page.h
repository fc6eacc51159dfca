#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/pages.h"

namespace folv {

// What a run started from the desktop shows: a folder with a filter, and the file to select
// in it (empty: none).
struct StartRequest {
    std::u16string folder;  // ends with the separator
    std::u16string filter;
    std::u16string file;
};

// The request for an absolute path given to the program. A file of a type the browser shows
// gives its folder, the files of its extension (all files when it has none) and itself
// selected; a folder, or a file the browser cannot show, gives that folder (the file's) with
// all files. Nothing for a path that is not absolute or names nothing that exists.
std::optional<StartRequest> PlanStart(std::u16string_view path);

// True when the browser makes a picture of the file: a drawing signature, a picture format
// the decoders recognise, a compound file, or a metafile by its extension.
bool BrowserShows(std::u16string_view path);

// The page a run opened from the desktop works in. It is not written to the settings file
// unless the user keeps it (InIData::forThisRun cleared). Named after the folder.
std::unique_ptr<InIData> MakeRunPage(const StartRequest& request);

}  // namespace folv
