#include "model/file_list.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/enumerate.h"

namespace folv {

const FileData* CListF::FileAt(std::int64_t index) const noexcept {
    if (index < 0 || index >= size())
        return nullptr;
    return records_[static_cast<std::size_t>(index)].get();
}

void CListF::Add(std::unique_ptr<FileData> record) {
    if (record)
        records_.push_back(std::move(record));
}

bool SortsBefore(const FileData& a, const FileData& b, SortMode mode) noexcept {
    switch (mode) {
        case SortMode::byName:
            return CompareNoCaseAZ(a.name.View(), b.name.View()) < 0;
        case SortMode::bySize:
            return a.size < b.size;
        case SortMode::byDate:
            return a.modified < b.modified;
    }
    return false;
}

namespace {

// The bar's range is 16-bit: longer listings step it once per `stride` records, so that it
// still runs from start to end.
constexpr std::int64_t kProgressRange = 0x7FFF;

// The records in the order of their keys, stable. Keys are made once per record, not once
// per comparison.
template <class Key, class Less>
void SortByKey(std::vector<std::unique_ptr<FileData>>& records, Key key, Less less) {
    using K = decltype(key(*records.front()));
    std::vector<std::pair<K, std::unique_ptr<FileData>>> keyed;
    keyed.reserve(records.size());
    for (auto& record : records) {
        K k = key(*record);
        keyed.emplace_back(std::move(k), std::move(record));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&less](const auto& a, const auto& b) { return less(a.first, b.first); });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        records[i] = std::move(keyed[i].second);
}

}  // namespace

void CListF::SortFiles(SortMode mode) {
    const std::int64_t n = size();
    const std::int64_t stride = n <= kProgressRange ? 1 : (n + kProgressRange - 1) / kProgressRange;
    if (progress_) {
        progress_->SetRange(1, static_cast<std::int16_t>((n + stride - 1) / stride));
        progress_->SetStep(1);
        progress_->SetPos(1);
    }
    // A stable sort on the reversed comparison gives exactly what inserting each record
    // behind the last one not below it gives (largest first, ties in their old order),
    // without the quadratic cost.
    if (n > 1) {
        switch (mode) {
            case SortMode::byName:
                SortByKey(
                    records_, [](const FileData& f) { return LowerAZ(f.name.View()); },
                    [](const std::u16string& a, const std::u16string& b) { return b < a; });
                break;
            case SortMode::bySize:
                SortByKey(
                    records_, [](const FileData& f) { return f.size; },
                    [](std::uint32_t a, std::uint32_t b) { return b < a; });
                break;
            case SortMode::byDate:
                SortByKey(
                    records_, [](const FileData& f) { return f.modified; },
                    [](std::int32_t a, std::int32_t b) { return b < a; });
                break;
        }
    }
    if (progress_) {
        for (std::int64_t i = 1; i < n; ++i) {
            if (i % stride == 0)
                progress_->StepIt();
        }
        progress_->StepIt();
    }
}

void CListF::ReverseFiles() noexcept {
    std::reverse(records_.begin(), records_.end());
}

std::optional<std::int64_t> CListF::FindByPrefix(std::u16string_view text) const {
    const std::u16string wanted = LowerAZ(text);
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const std::u16string_view name = records_[i]->name.View();
        if (name.size() < wanted.size())
            continue;
        if (LowerAZ(name.substr(0, wanted.size())) == wanted) {
            return static_cast<std::int64_t>(i) + 1;
        }
    }
    return std::nullopt;
}

ListingResult ListFolder(std::u16string_view pattern, SortMode sortMode, CListF& list,
                         ProgressControl* progressControl) {
    ListingResult result;
    list.Clear();

    std::u16string folder;
    const std::vector<DirEntry> entries = ListMatchingFiles(pattern, &folder);
    if (entries.empty())
        return result;
    result.enumerated = true;

    for (const DirEntry& entry : entries) {
        if (entry.IsFolder())
            continue;
        auto record = std::make_unique<FileData>();
        // A name cut to fit would name another file (none is that long on this system).
        if (!record->name.Assign(entry.name))
            continue;
        record->exactPath = folder + entry.name;
        record->size = entry.size;
        record->modified =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.modified & 0xFFFFFFFF));
        list.Add(std::move(record));
    }

    const bool longListing = list.size() > kProgressThreshold;
    if (longListing && progressControl) {
        list.SetProgress(progressControl);
        progressControl->SetVisible(true);
    }
    list.SortFiles(sortMode);
    list.ReverseFiles();
    if (longListing && progressControl)
        progressControl->SetVisible(false);

    result.count = list.size();
    return result;
}

}  // namespace folv
