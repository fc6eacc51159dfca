#pragma once

#include <string_view>

// The numeric IDs of the main dialog's controls and commands, and its fixed texts, shared by
// its source files.
namespace folv::thumb_ids {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kFirstCell = 1001;
constexpr int kLastCell = 1012;
constexpr int kLargePreview = 1013;
constexpr int kFileDate = 1014;
constexpr int kFileName = 1015;
constexpr int kOpen = 1016;
constexpr int kSearch = 1017;
constexpr int kFileSize = 1018;
constexpr int kNext = 1019;
constexpr int kPrevious = 1020;
constexpr int kOpenWith = 1022;
constexpr int kDirectory = 1023;
constexpr int kFirstLabel = 1025;
constexpr int kLastLabel = 1036;
constexpr int kPageListId = 1087;
constexpr int kProgress = 1062;
constexpr int kInsert = 1047;
constexpr int kXRef = 32782;
constexpr int kDelete = 1044;
constexpr int kCopy = 1045;
constexpr int kRename = 1043;
constexpr int kRecover = 40001;
constexpr int kDefineDirectory = 10001;

inline bool IsCellId(int id) {
    return id >= kFirstCell && id <= kLastCell;
}

}  // namespace folv::thumb_ids
