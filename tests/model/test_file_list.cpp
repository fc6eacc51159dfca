/*
 * Tests CListF, the list of FileData records, and ListFolder, which fills the list from a folder
 * and a pattern. SortFiles is compared with an insertion sort kept in this file, both in the order
 * it gives and, through RecordingProgress, in the exact sequence of ProgressControl calls it
 * makes. Other tests cover FileAt bounds, ReverseFiles, and FindByPrefix with case folding of A-Z
 * only. The ListFolder tests use real temporary folders from Folder and cover its order for ties,
 * sizes and dates cut to 32 bits, when progress is shown, empty listings, and paths that are exact
 * and long.
 */
#include "model/file_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/text.h"

namespace folv {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Records every call, so that two sorts can be compared call for call.
class RecordingProgress : public ProgressControl {
  public:
    // Each call adds one line to log, so two runs compare as plain vectors of strings.
    void SetRange(std::int16_t lower, std::int16_t upper) override {
        log.push_back("range " + std::to_string(lower) + " " + std::to_string(upper));
    }
    void SetStep(int step) override { log.push_back("step " + std::to_string(step)); }
    void SetPos(int pos) override { log.push_back("pos " + std::to_string(pos)); }
    void StepIt() override { log.push_back("stepit"); }
    void SetVisible(bool visible) override { log.push_back(visible ? "show" : "hide"); }

    long Count(const std::string& entry) const { return std::count(log.begin(), log.end(), entry); }
    std::vector<std::string> log;
};

// The original quadratic sort, kept word for word as the reference for ours.
int FoldCompare(std::u16string_view a, std::u16string_view b) {
    // Only A-Z is folded. Past the end a string reads as 0, so "ab" against "AB_" compares 0 with
    // '_' and gives a negative result, and equal strings give 0 once both end.
    for (std::size_t i = 0;; ++i) {
        const int ca = i < a.size() ? ToLowerAZ(a[i]) : 0;
        const int cb = i < b.size() ? ToLowerAZ(b[i]) : 0;
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

// Mode 0 compares names, 1 sizes and 2 dates. Any other mode never says less, so nothing moves.
bool ReferenceLess(const FileData* a, const FileData* b, int mode) {
    switch (mode) {
        case 0:
            return FoldCompare(a->name.View(), b->name.View()) < 0;
        case 1:
            return a->size < b->size;
        case 2:
            return a->modified < b->modified;
        default:
            return false;
    }
}

// q moves left past every earlier record whose key is less than its own, so the result is in
// descending order and ties keep their order. Keys 1, 3, 2 become 3, 1, 2 and then 3, 2, 1.
void ReferenceSort(std::vector<const FileData*>& v, int mode, SortProgress* progress) {
    const int n = static_cast<int>(v.size());
    if (progress) {
        // The random lists hold at most 150 records, so n always fits the 16-bit range here.
        progress->SetRange(1, static_cast<std::int16_t>(n));
        progress->SetStep(1);
        progress->SetPos(1);
    }
    for (int i = 1; i < n; ++i) {
        const FileData* q = v[i];
        // One step for each record from the second, plus one after the loop: n steps for n
        // records, and one step for an empty list.
        if (progress)
            progress->StepIt();
        int c = i;
        while (c - 1 >= 0 && ReferenceLess(v[c - 1], q, mode)) {
            v[c] = v[c - 1];
            --c;
        }
        v[c] = q;
    }
    if (progress)
        progress->StepIt();
}

// Record pointers in list order. Comparing pointers tells apart ties that have equal keys.
std::vector<const FileData*> Order(const CListF& list) {
    std::vector<const FileData*> out;
    for (std::int64_t i = 0; i < list.size(); ++i)
        out.push_back(list.FileAt(i));
    return out;
}

std::vector<std::string> Names(const CListF& list) {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < list.size(); ++i)
        out.push_back(ToUtf8(list.FileAt(i)->name.View()));
    return out;
}

TEST(SortFiles, MatchesTheInsertionSortOnRandomListsWithTies) {
    // Few distinct keys so that ties are common; names differ only by case or punctuation
    // around the A-Z fold.
    const std::u16string alphabet = u"aAbB_[z";
    // A fixed seed, so a failing round can be run again.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 300; ++round) {
        const int n = std::uniform_int_distribution<int>(0, 150)(rng);
        // Modes run through 0, 1 and 2 by round % 3, and every fourth round uses 7, which has no
        // key. Round 3 gives 7 and round 4 gives 1.
        const int mode = round % 4 == 3 ? 7 : round % 3;
        CListF list;
        for (int i = 0; i < n; ++i) {
            auto record = std::make_unique<FileData>();
            std::u16string name;
            const int len = std::uniform_int_distribution<int>(0, 3)(rng);
            for (int k = 0; k < len; ++k) {
                name += alphabet[std::uniform_int_distribution<std::size_t>(
                    0, alphabet.size() - 1)(rng)];
            }
            ASSERT_TRUE(record->name.Assign(name));
            // Sizes above 2^31 check the unsigned comparison, negative dates the signed one.
            const std::uint32_t sizes[] = {0, 1, 7, 0x80000000u, 0xFFFFFFFFu};
            record->size = sizes[std::uniform_int_distribution<int>(0, 4)(rng)];
            // Dates are multiples of 700,000,000 from -2.1e9 to 2.1e9, all inside int32.
            record->modified = std::uniform_int_distribution<std::int32_t>(-3, 3)(rng) * 700000000;
            list.Add(std::move(record));
        }
        std::vector<const FileData*> expected = Order(list);
        RecordingProgress expectedCalls;
        ReferenceSort(expected, mode, &expectedCalls);

        RecordingProgress calls;
        // Progress is set before sorting, so the two logs can be compared call for call.
        list.SetProgress(&calls);
        list.SortFiles(static_cast<SortMode>(mode));
        ASSERT_EQ(Order(list), expected) << "round " << round << " mode " << mode;
        ASSERT_EQ(calls.log, expectedCalls.log);
    }
}

// The bar's 16-bit range holds any listing: above 32,767 records the steps are scaled, so the
// bar neither sticks full nor wraps, and it is stepped exactly to its end.
TEST(SortFiles, ProgressRunsToTheEndForListingsOfAnySize) {
    // Sizes on both sides of 32767 and 65536, where a count cast to 16 bits would wrap.
    for (const int n : {101, 32767, 32768, 65536, 70000, 200000}) {
        CListF list;
        for (int i = 0; i < n; ++i)
            list.Add(std::make_unique<FileData>());
        RecordingProgress calls;
        list.SetProgress(&calls);
        list.SortFiles(SortMode::bySize);
        ASSERT_GE(calls.log.size(), 3u);
        int upper = 0;
        ASSERT_EQ(std::sscanf(calls.log[0].c_str(), "range 1 %d", &upper), 1) << n;
        // Up to 32767 records the upper end must be exactly n. Above that it must lie between
        // 16384 and 32767, so each step covers at most about two records.
        EXPECT_GT(upper, n <= 32767 ? n - 1 : 16383) << n;
        EXPECT_LE(upper, std::min(n, 32767)) << n;
        EXPECT_EQ(calls.log[1], "step 1");
        EXPECT_EQ(calls.log[2], "pos 1");
        // As many steps as the upper end, so the bar ends exactly full. For 101 records that is
        // range 1 101 and 101 steps.
        EXPECT_EQ(calls.Count("stepit"), upper) << n;
    }
}

TEST(CListF, FileAtOutsideTheListYieldsNothing) {
    CListF list;
    EXPECT_EQ(list.FileAt(0), nullptr);
    list.Add(std::make_unique<FileData>());
    list.Add(std::make_unique<FileData>());
    EXPECT_EQ(list.FileAt(-1), nullptr);
    EXPECT_EQ(list.FileAt(list.size()), nullptr);
    // INT64_MIN checks that a large negative index is refused like -1.
    EXPECT_EQ(list.FileAt(INT64_MIN), nullptr);
    EXPECT_NE(list.FileAt(1), nullptr);
}

TEST(CListF, ReverseFiles) {
    // Lists of 0 and 1 must come through unchanged.
    for (int n : {0, 1, 2, 5}) {
        CListF list;
        for (int i = 0; i < n; ++i)
            list.Add(std::make_unique<FileData>());
        std::vector<const FileData*> expected = Order(list);
        std::reverse(expected.begin(), expected.end());
        list.ReverseFiles();
        EXPECT_EQ(Order(list), expected);
    }
}

TEST(FindByPrefix, FirstNameStartingWithTheTextIgnoringAZCase) {
    struct Case {
        std::vector<std::u16string_view> names;
        std::u16string_view text;
        std::optional<std::int64_t> expected;
    };
    // Expected positions count from 1: "Abc.dwg", the second name, gives 2. A text longer than
    // every name finds nothing.
    const Case cases[] = {
        {{u"xab.dwg", u"Abc.dwg", u"abd.dwg"}, u"AB", 2},
        {{u"abc.dwg"}, u"abcdef", std::nullopt},
        {{u"abc.dwg"}, u"ABC.DWG", 1},
        {{u"a.dwg", u"b.dwg"}, u"c", std::nullopt},
        {{}, u"a", std::nullopt},
        // Only A-Z fold: an accented letter must match exactly.
        {{u"\u00c9t\u00e9.dwg", u"\u00e9t\u00e9.dwg"}, u"\u00e9", 2},
        {{u"_x.dwg", u"x.dwg"}, u"X", 2},
    };
    for (const Case& c : cases) {
        CListF list;
        for (auto name : c.names) {
            auto record = std::make_unique<FileData>();
            record->name.Assign(name);
            list.Add(std::move(record));
        }
        EXPECT_EQ(list.FindByPrefix(c.text), c.expected) << ToUtf8(c.text);
    }
}

// A temporary folder of files with chosen sizes and dates.
class Folder {
  public:
    // mkdtemp fills in the XXXXXX in place, hence the writable data() buffer. A constructor cannot
    // use ASSERT, so it aborts instead.
    Folder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "folv-list-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        path_ = tmpl;
    }
    ~Folder() {
        // The error_code overload keeps the destructor from throwing.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    void File(const std::string& name, std::int64_t size = 0, std::int64_t mtime = 1000000000) {
        const std::string full = (path_ / name).string();
        const int fd = ::open(full.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << full;
        // ftruncate sets the size without writing, so the large sizes below make sparse files.
        const bool truncated = ::ftruncate(fd, size) == 0;
        // Access time and modification time are both set to mtime seconds.
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        const bool timed = ::futimens(fd, times) == 0;
        ::close(fd);
        // The descriptor is closed before the check, so a failure does not leave it open.
        ASSERT_TRUE(truncated && timed) << full;
    }
    void Dir(const std::string& name) { std::filesystem::create_directory(path_ / name); }
    const std::filesystem::path& path() const { return path_; }
    // Working folder as the dialog keeps it: with its final separator.
    std::u16string WorkingDir() const { return FromUtf8(path_.string() + "/"); }
    std::u16string Pattern(std::u16string_view filter = u"*.dwg") const {
        return WorkingDir() + std::u16string(filter);
    }

  private:
    std::filesystem::path path_;
};

TEST(ListFolder, SortsAscendingWithTiesInReverseEnumerationOrder) {
    Folder folder;
    folder.File("b.dwg", 30, 300);
    folder.File("A.dwg", 10, 200);
    // c.DWG is listed under the *.dwg pattern below, while notes.txt is left out.
    folder.File("c.DWG", 10, 100);
    folder.File("_u.dwg", 20, 300);
    folder.File("notes.txt", 5, 5);

    CListF list;
    struct Case {
        SortMode mode;
        std::vector<std::string> names;
    };
    // Folding turns 'A' into 'a' (0x61), which is above '_' (0x5F), so _u.dwg comes first.
    const Case cases[] = {
        {SortMode::byName, {"_u.dwg", "A.dwg", "b.dwg", "c.DWG"}},
        // A and c share a size: enumerated A then c, listed c then A. Same for b and _u.
        {SortMode::bySize, {"c.DWG", "A.dwg", "_u.dwg", "b.dwg"}},
        {SortMode::byDate, {"c.DWG", "A.dwg", "b.dwg", "_u.dwg"}},
        // No key: the sort keeps the enumeration order and the listing reverses it.
        {static_cast<SortMode>(3), {"c.DWG", "b.dwg", "A.dwg", "_u.dwg"}},
    };
    for (const Case& c : cases) {
        // The same list is used for every case, so each call must replace the earlier records; the
        // four expected names check it.
        const ListingResult result = ListFolder(folder.Pattern(), c.mode, list, nullptr);
        EXPECT_TRUE(result.enumerated);
        EXPECT_EQ(result.count, 4);
        EXPECT_THAT(Names(list), ElementsAreArray(c.names)) << static_cast<int>(c.mode);
    }
}

TEST(ListFolder, RecordHoldsPathSizeAndLow32BitsOfTheDate) {
    Folder folder;
    folder.File("plan.dwg", 512, 3000000000LL);  // past 2038: the low 32 bits read as negative
    CListF list;
    ASSERT_EQ(ListFolder(folder.Pattern(), SortMode::byName, list, nullptr).count, 1);
    const FileData* record = list.FileAt(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->name.View(), u"plan.dwg");
    EXPECT_EQ(record->exactPath, folder.WorkingDir() + u"plan.dwg");
    EXPECT_EQ(record->size, 512u);
    // 3,000,000,000 - 2^32 = -1,294,967,296.
    EXPECT_EQ(record->modified, static_cast<std::int32_t>(3000000000LL - 4294967296LL));
}

TEST(ListFolder, SizesAreUnsigned32Bit) {
    Folder folder;
    // Sparse files: nothing is written.
    folder.File("big.dwg", 3LL << 30);
    folder.File("huge.dwg", (5LL << 30) + 7);  // recorded modulo 2^32
    folder.File("small.dwg", 100);
    CListF list;
    ListFolder(folder.Pattern(), SortMode::bySize, list, nullptr);
    EXPECT_THAT(Names(list), ElementsAre("small.dwg", "huge.dwg", "big.dwg"));
    ASSERT_EQ(list.size(), 3);
    // (5 << 30) + 7 modulo 2^32 is (1 << 30) + 7, which is below 3 << 30, so huge sorts before
    // big.
    EXPECT_EQ(list.FileAt(1)->size, (1u << 30) + 7);
    EXPECT_EQ(list.FileAt(2)->size, 3u << 30);
}

TEST(ListFolder, ProgressShownOnlyForLongListingsButSteppedOnceSet) {
    Folder big;
    for (int i = 0; i < 101; ++i)
        big.File("f" + std::to_string(i) + ".dwg", i % 7);
    Folder hundred;
    for (int i = 0; i < 100; ++i)
        hundred.File("g" + std::to_string(i) + ".dwg");
    Folder small;
    for (int i = 0; i < 5; ++i)
        small.File("h" + std::to_string(i) + ".dwg");

    RecordingProgress progress;
    CListF list;
    // 100 files show nothing and leave no control set, so showing starts above 100.
    ListFolder(hundred.Pattern(), SortMode::byName, list, &progress);
    EXPECT_TRUE(progress.log.empty());
    EXPECT_EQ(list.Progress(), nullptr);

    ListFolder(big.Pattern(), SortMode::bySize, list, &progress);
    EXPECT_EQ(list.Progress(), &progress);
    // One show, three setup calls, 101 steps and one hide.
    ASSERT_EQ(progress.log.size(), 1u + 3u + 101u + 1u);
    EXPECT_EQ(progress.log.front(), "show");
    EXPECT_EQ(progress.log[1], "range 1 101");
    EXPECT_EQ(progress.Count("stepit"), 101);
    EXPECT_EQ(progress.log.back(), "hide");

    progress.log.clear();
    // The control stays set from the long listing, so these five files are stepped without a show
    // or a hide.
    ListFolder(small.Pattern(), SortMode::byName, list, &progress);
    EXPECT_EQ(progress.Count("show"), 0);
    EXPECT_EQ(progress.Count("hide"), 0);
    EXPECT_EQ(progress.log.front(), "range 1 5");
    EXPECT_EQ(progress.Count("stepit"), 5);
    EXPECT_EQ(list.size(), 5);
}

TEST(ListFolder, EmptyListings) {
    Folder folder;
    // A folder named sub.dwg matches the pattern but is not listed.
    folder.Dir("sub.dwg");
    folder.Dir("other");
    CListF list;
    // A record left in the list shows that the listing clears it.
    list.Add(std::make_unique<FileData>());

    // Only folders match: enumerated, but nothing listed.
    ListingResult result = ListFolder(folder.Pattern(u"*.*"), SortMode::byName, list, nullptr);
    EXPECT_TRUE(result.enumerated);
    EXPECT_EQ(result.count, 0);
    EXPECT_EQ(list.size(), 0);

    // Nothing matches / no such folder: the dialog clears the grid.
    result = ListFolder(folder.Pattern(u"*.bmp"), SortMode::byName, list, nullptr);
    EXPECT_FALSE(result.enumerated);
    result = ListFolder(folder.WorkingDir() + u"missing/*.dwg", SortMode::byName, list, nullptr);
    EXPECT_FALSE(result.enumerated);
    // After a failed enumeration the list is left empty.
    EXPECT_EQ(list.size(), 0);
}

// Each record names the very file the listing found: the folder as it is on disk however
// the pattern spelled it, every byte of the name, and paths far over 259 bytes.
TEST(ListFolder, RecordsCarryTheExactPathOfAnyLength) {
    Folder folder;
    // Two folder names of 200 characters each put every path above 400 bytes before the file name.
    const std::string deep = "Plans/" + std::string(200, 'd') + "/" + std::string(200, 'e');
    std::filesystem::create_directories(folder.path() / deep);
    const std::string bytes = folder.path().string() + "/" + deep + "/";
    struct Case {
        const char* name;
        std::string file;  // as on disk
    } cases[] = {
        {"lower of a case pair", "plan.dwg"},
        {"upper of a case pair", "PLAN.DWG"},
        {"not UTF-8", "pl\xE4n.dwg"},
        {"long name", std::string(240, 'n') + ".dwg"},
    };
    for (const Case& c : cases)
        std::ofstream(bytes + c.file, std::ios::binary) << c.file;
    // Typed in another case, as a settings file or a host may give it.
    const std::u16string typed = folder.WorkingDir() + u"PLANS/" + FromUtf8(deep.substr(6)) + u"/";
    CListF list;
    ASSERT_EQ(ListFolder(typed + u"*.DWG", SortMode::byName, list, nullptr).count, 4);
    for (const Case& c : cases) {
        const FileData* record = nullptr;
        for (std::int64_t i = 0; i < list.size(); ++i) {
            // The non-UTF-8 name must come back to its bytes on disk through ToUtf8 to be found
            // here.
            if (ToUtf8(list.FileAt(i)->name.View()) == c.file)
                record = list.FileAt(i);
        }
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(ToUtf8(record->exactPath), bytes + c.file) << c.name;
        EXPECT_GT(ToUtf8(record->exactPath).size(), 259u) << c.name;
        // Each file holds its own name as its content, so reading exactPath shows that it opens
        // that very file.
        std::ifstream in(ToUtf8(record->exactPath), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.file) << c.name;
    }
}

}  // namespace
}  // namespace folv
