#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace folv {

// True when the folder holds an entry of exactly that path (a dangling link counts).
bool PathExists(std::u16string_view path);

// True when the path names a folder (a link to one is no folder here).
bool IsFolder(std::u16string_view path);

// True when both paths name the same file (after following links).
bool SameFile(std::u16string_view a, std::u16string_view b);

// Copies the contents, permissions and last-write time of `source` over `target`. The copy is
// written under a temporary name beside the target and renamed over it only when complete,
// so a failure part-way leaves no partial target and the old target intact. Fails (touching
// nothing) when the target is the source itself or a folder.
bool CopyFileOverwrite(std::u16string_view source, std::u16string_view target);

// Renames or moves `source` (a link stays a link) to `target`, never replacing an entry that
// exists at `target`, even one made between a caller's check and the rename.
bool RenameNoReplace(std::u16string_view source, std::u16string_view target);

// Puts `source` in the place of an existing entry `existing`, which goes to the trash, under
// the name `target` (`existing` found again for it without regard to case). The source is
// first moved aside beside the target, so a source that has gone by then trashes nothing;
// a trash or rename that fails puts the source back. `error` holds GIO's message when the
// trash failed.
enum class ReplaceResult { Replaced, SourceGone, TrashFailed, RenameFailed };
ReplaceResult ReplaceThroughTrash(std::u16string_view source, std::u16string_view existing,
                                  std::u16string_view target, std::u16string& error);

// Moves one entry into the freedesktop Trash (a link is trashed, never what it points to).
// On failure the entry stays where it was and `error` holds GIO's message.
bool MoveToTrash(std::u16string_view path, std::u16string& error);

// For tests: runs just before each rename of RenameNoReplace, with the target path.
void SetBeforeRenameHook(std::function<void(std::u16string_view target)> hook);

}  // namespace folv
