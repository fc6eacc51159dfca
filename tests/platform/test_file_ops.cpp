// Copy, no-replace rename, the trash, and names that only bytes describe, on real folders.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/enumerate.h"
#include "platform/file_ops.h"
#include "platform/resolve.h"
#include "platform/text.h"
#include "tests/platform/trash_home.h"

namespace folv {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which the
// tests compare against directly.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file and writes the bytes as given; nothing is checked, so a failed
// write shows only in later reads.
void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Converts the native byte path through FromUtf8, so names that are not valid UTF-8 reach the code
// under test in the form the text tests expect to convert back to the same bytes.
std::u16string Wide(const fs::path& path) {
    return FromUtf8(path.native());
}

// Every entry of a folder, by byte name.
std::map<std::string, std::string> Contents(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const fs::path& p = e.path();
        // Links are tested first, so a link is recorded as "->" plus its target even when it
        // points at a folder or file, and its target is never read; folders become "<folder>",
        // everything else its bytes.
        out[p.filename().native()] = e.is_symlink()     ? "->" + fs::read_symlink(p).native()
                                     : e.is_directory() ? "<folder>"
                                                        : Read(p);
    }
    return out;
}

// Turns each "%XX" into the byte with that hex value and keeps other characters, so "a%20b"
// becomes "a b"; a '%' without two characters after it is kept as is.
std::string PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Gives each test its own folder, named by process id and test name, so concurrent runs and
// separate tests do not share files.
class FileOps : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("folv-fileops-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of an earlier run with the same name before starting.
        fs::remove_all(root_);
        fs::create_directories(root_);
        // Also removes the data folder under testing::TrashHome() before each test, so what a test
        // finds in the trash is not mixed with earlier tests' entries.
        fs::remove_all(testing::TrashHome() / "data");
    }
    void TearDown() override {
        // Resets the rename hook even when an ASSERT ended the test early, so a hook set by one
        // test cannot fire in the next.
        SetBeforeRenameHook(nullptr);
        fs::remove_all(root_);
    }
    fs::path root_;
};

// a.dwg gets owner read/write plus group read and a time 1000 hours after the clock's epoch, both
// unlike a freshly made file, so equal mode and time show they were copied; b.dwg is longer, so a
// copy that did not truncate would leave a tail.
TEST_F(FileOps, CopyOverwritesAndKeepsTimeAndModeButNeverHarmsTheSource) {
    Write(root_ / "a.dwg", "drawing");
    Write(root_ / "b.dwg", "older and longer");
    fs::permissions(root_ / "a.dwg",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::last_write_time(root_ / "a.dwg", fs::file_time_type() + std::chrono::hours(1000));
    ASSERT_TRUE(CopyFileOverwrite(Wide(root_ / "a.dwg"), Wide(root_ / "b.dwg")));
    EXPECT_EQ(Read(root_ / "b.dwg"), "drawing");
    EXPECT_EQ(fs::status(root_ / "b.dwg").permissions(), fs::status(root_ / "a.dwg").permissions());
    EXPECT_EQ(fs::last_write_time(root_ / "b.dwg"), fs::last_write_time(root_ / "a.dwg"));
    EXPECT_EQ(Contents(root_).size(), 2u);  // no temporary left

    // Onto itself, directly or through a link, fails with the file byte for byte as it was.
    fs::create_symlink(root_ / "a.dwg", root_ / "link.dwg");
    EXPECT_FALSE(CopyFileOverwrite(Wide(root_ / "a.dwg"), Wide(root_ / "a.dwg")));
    EXPECT_FALSE(CopyFileOverwrite(Wide(root_ / "a.dwg"), Wide(root_ / "link.dwg")));
    EXPECT_EQ(Read(root_ / "a.dwg"), "drawing");
    EXPECT_FALSE(CopyFileOverwrite(Wide(root_ / "a.dwg"), Wide(root_)));  // a folder
    // A missing source fails and must not create the target, not even as an empty file.
    EXPECT_FALSE(CopyFileOverwrite(Wide(root_ / "gone.dwg"), Wide(root_ / "c.dwg")));
    EXPECT_FALSE(fs::exists(root_ / "c.dwg"));
}

// A copy that cannot finish (the file system refuses more bytes, the folder is gone) leaves
// no partial target and the old target as it was.
TEST_F(FileOps, ACopyFailingPartWayLeavesNothingBehind) {
    // The source is 200000 bytes, twice the file size limit set below, so every copy of it hits
    // the limit halfway.
    Write(root_ / "big.dwg", std::string(200000, 'b'));
    Write(root_ / "old.dwg", "old");
    struct sigaction ignore {
    }, previous{};
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; ignored, the
    // write fails instead and the copy has to handle the error.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 100000;
    // Only the soft limit is lowered, so the saved value can be restored afterwards without
    // privileges.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // One copy over an existing target and one to a new name, both done before the limit is
    // restored and before any check, so a failing EXPECT cannot leave the limit in place.
    const bool copied = CopyFileOverwrite(Wide(root_ / "big.dwg"), Wide(root_ / "old.dwg"));
    const bool fresh = CopyFileOverwrite(Wide(root_ / "big.dwg"), Wide(root_ / "new.dwg"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(copied);
    EXPECT_FALSE(fresh);
    const auto contents = Contents(root_);
    // Two entries: the source and the untouched old.dwg; neither new.dwg nor a temporary may
    // remain.
    EXPECT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents.at("old.dwg"), "old");
    EXPECT_EQ(contents.at("big.dwg").size(), 200000u);

    // A target folder that does not exist must fail as well, and the count must stay at 2.
    EXPECT_FALSE(CopyFileOverwrite(Wide(root_ / "big.dwg"), Wide(root_ / "missing" / "x.dwg")));
    EXPECT_EQ(Contents(root_).size(), 2u);
}

TEST_F(FileOps, RenameNeverReplacesEvenATargetMadeAfterTheCheck) {
    Write(root_ / "a.dwg", "A");
    Write(root_ / "b.dwg", "B");
    // A target present beforehand is refused.
    EXPECT_FALSE(RenameNoReplace(Wide(root_ / "a.dwg"), Wide(root_ / "b.dwg")));
    // The hook runs just before the rename with the target path and creates that target, standing
    // in for another process making it after any existence check; the rename must still fail,
    // leaving a.dwg and the late file as they are.
    SetBeforeRenameHook([&](std::u16string_view target) { Write(ToFsPath(target), "late"); });
    EXPECT_FALSE(RenameNoReplace(Wide(root_ / "a.dwg"), Wide(root_ / "c.dwg")));
    EXPECT_EQ(Read(root_ / "a.dwg"), "A");
    EXPECT_EQ(Read(root_ / "c.dwg"), "late");
    SetBeforeRenameHook(nullptr);

    // With the target free, the file moves into a subfolder under a new name.
    fs::create_directory(root_ / "sub");
    ASSERT_TRUE(RenameNoReplace(Wide(root_ / "a.dwg"), Wide(root_ / "sub" / "a2.dwg")));
    EXPECT_FALSE(fs::exists(root_ / "a.dwg"));
    EXPECT_EQ(Read(root_ / "sub" / "a2.dwg"), "A");

    // A link is renamed as a link; what it points to stays.
    fs::create_symlink(root_ / "b.dwg", root_ / "l.dwg");
    ASSERT_TRUE(RenameNoReplace(Wide(root_ / "l.dwg"), Wide(root_ / "m.dwg")));
    EXPECT_TRUE(fs::is_symlink(root_ / "m.dwg"));
    EXPECT_EQ(Read(root_ / "b.dwg"), "B");
}

// A move to another file system is a copy put in place exclusively, then the source removed.
TEST_F(FileOps, RenameAcrossFileSystemsMovesWithoutReplacing) {
    // The second folder gets the same name as root_, under /dev/shm.
    const fs::path other = fs::path("/dev/shm") / root_.filename();
    struct stat here {
    }, there{};
    // Runs only when /dev/shm exists and lies on a different device than the temporary folder,
    // compared by st_dev; otherwise the move would be a plain rename.
    if (::stat(root_.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    fs::create_directories(other);
    Write(root_ / "a.dwg", "A");
    // A fixed time 5000 hours after the epoch shows whether the moved file keeps the source's
    // time.
    fs::last_write_time(root_ / "a.dwg", fs::file_time_type() + std::chrono::hours(5000));
    const auto stamp = fs::last_write_time(root_ / "a.dwg");
    Write(other / "taken.dwg", "T");
    // An existing target on the other file system is refused too, with its bytes unchanged.
    EXPECT_FALSE(RenameNoReplace(Wide(root_ / "a.dwg"), Wide(other / "taken.dwg")));
    EXPECT_EQ(Read(other / "taken.dwg"), "T");
    ASSERT_TRUE(RenameNoReplace(Wide(root_ / "a.dwg"), Wide(other / "a.dwg")));
    EXPECT_FALSE(fs::exists(root_ / "a.dwg"));
    EXPECT_EQ(Read(other / "a.dwg"), "A");
    EXPECT_EQ(fs::last_write_time(other / "a.dwg"), stamp);
    // A relative link target must come across as the link itself and read back unchanged, not
    // resolved against either folder.
    fs::create_symlink("elsewhere.dwg", root_ / "l.dwg");
    ASSERT_TRUE(RenameNoReplace(Wide(root_ / "l.dwg"), Wide(other / "l.dwg")));
    EXPECT_EQ(fs::read_symlink(other / "l.dwg"), "elsewhere.dwg");
    EXPECT_EQ(Contents(other).size(), 3u);  // no temporary left
    fs::remove_all(other);
}

// Trashed entries land in the freedesktop trash with the information a desktop needs to put
// them back; a second file of the same name does not overwrite the first.
TEST_F(FileOps, TrashKeepsWhatIsNeededToRestore) {
    // The name holds spaces, non-ASCII bytes and a literal '%', so the stored Path must
    // percent-encode them, the '%' included, to decode back to this exact name.
    const std::string name = "plan 1 \xC3\xA4%.dwg";
    Write(root_ / name, "first");
    std::u16string error;
    ASSERT_TRUE(MoveToTrash(Wide(root_ / name), error)) << ToUtf8(error);
    EXPECT_FALSE(fs::exists(root_ / name));
    // A second file of the same name is trashed after the first; the first is expected to keep its
    // name in the trash and the second to get another.
    Write(root_ / name, "second");
    ASSERT_TRUE(MoveToTrash(Wide(root_ / name), error)) << ToUtf8(error);

    std::map<std::string, std::string> files = Contents(testing::TrashFiles());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at(name), "first");
    std::vector<std::string> bodies;
    for (const auto& [n, body] : files)
        bodies.push_back(body);
    // The second file's name in the trash is not fixed, so only its body is looked for.
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), "second"), bodies.end());
    for (const auto& [n, body] : files) {
        const std::string info = Read(testing::TrashInfo() / (n + ".trashinfo"));
        // rfind with position 0 checks that the text starts with the header.
        ASSERT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
        const std::size_t at = info.find("\nPath=");
        ASSERT_NE(at, std::string::npos);
        // Cuts the value after "\nPath=" (6 characters) up to the next newline; for
        // "...\nPath=/t/x\nDel..." the path is "/t/x".
        const std::string path = info.substr(at + 6, info.find('\n', at + 6) - at - 6);
        EXPECT_EQ(path.find(' '), std::string::npos) << path;  // percent-encoded
        // Decoded, the path is the absolute location the file was trashed from.
        EXPECT_EQ(PercentDecode(path), (root_ / name).string());
        EXPECT_NE(info.find("\nDeletionDate="), std::string::npos);
    }
}

TEST_F(FileOps, TrashTakesALinkNotItsTargetAndAFailureLeavesTheFile) {
    Write(root_ / "target.dwg", "T");
    fs::create_symlink(root_ / "target.dwg", root_ / "link.dwg");
    std::u16string error;
    ASSERT_TRUE(MoveToTrash(Wide(root_ / "link.dwg"), error));
    // symlink_status looks at the link itself, so this checks that the link is gone, not its
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "link.dwg")));
    EXPECT_EQ(Read(root_ / "target.dwg"), "T");
    // The trash holds a link, not a copy of the target.
    EXPECT_TRUE(fs::is_symlink(testing::TrashFiles() / "link.dwg"));

    // A trash whose info folder cannot be written refuses; the file stays and GIO says why.
    fs::remove_all(testing::TrashInfo());
    // A regular file where the info folder belongs makes writing the info entry fail.
    Write(testing::TrashInfo(), "not a folder");
    EXPECT_FALSE(MoveToTrash(Wide(root_ / "target.dwg"), error));
    EXPECT_FALSE(error.empty());
    // The refused file stays where it was, with its bytes.
    EXPECT_EQ(Read(root_ / "target.dwg"), "T");
    // A file that does not exist fails too, with a message.
    EXPECT_FALSE(MoveToTrash(Wide(root_ / "nothing.dwg"), error));
    EXPECT_FALSE(error.empty());
}

// Names the file system allows but the original platform did not: each is listed, found by
// its upper-case display name (and only it, with look-alikes beside it), copied, renamed and
// trashed as itself.
TEST_F(FileOps, OddNamesAreFoundAndActedOnAsThemselves) {
    struct Case {
        const char* label;
        std::string name;
        std::string lookAlike;  // a neighbour a sloppy lookup would take instead
    };
    // Each odd name is paired with a neighbour that differs only in what a careless lookup might
    // blur; the backslash case also has dir/b.dwg, which must stay untouched if the backslash were
    // read as a separator.
    const Case cases[] = {
        {"invalid_utf8", "pl\xFFon.dwg", "pl\xFEon.dwg"},
        {"latin1_byte", "caf\xE9.dwg", "cafe.dwg"},
        {"star", "a*b.dwg", "axxb.dwg"},
        {"question", "a?b.dwg", "acb.dwg"},
        {"backslash", "dir\\b.dwg", "b.dwg"},
        {"trailing_dot", "plan.", "plan"},
        {"leading_dashes", "--plan.dwg", "plan.dwg"},
        {"spaces", "  plan .dwg", "plan.dwg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from an empty root_ holding only its own files and the folder.
        fs::remove_all(root_);
        fs::create_directories(root_ / "dir");
        Write(root_ / c.name, "mine");
        Write(root_ / c.lookAlike, "other");
        Write(root_ / "dir" / "b.dwg", "nested");

        bool listed = false;
        // "*.*" is expected to list every name here, including those without a dot.
        for (const DirEntry& e : ListMatchingFiles(Wide(root_) + u"/*.*"))
            listed = listed || ToUtf8(e.name) == c.name;
        EXPECT_TRUE(listed);

        // UpperAZ changes only a-z, so kept bytes and other characters pass into the display name
        // unchanged.
        const std::u16string display = UpperAZ(FromUtf8(c.name));
        const std::optional<DirEntry> found = LookUpEntry(Wide(root_) + u"/" + display);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(ToUtf8(found->name), c.name);
        // 4 is the length of "mine", so the lookup found this file and not the look-alike holding
        // "other".
        EXPECT_EQ(found->size, 4u);
        const std::u16string path = ResolveInFolder(Wide(root_) + u"/", display);
        EXPECT_EQ(ToFsPath(path), root_ / c.name);

        // Copy, rename and trash all take the resolved path, so each acts on the odd name itself.
        ASSERT_TRUE(CopyFileOverwrite(path, path + u"-copy"));
        EXPECT_EQ(Read(root_ / (c.name + "-copy")), "mine");
        ASSERT_TRUE(RenameNoReplace(path + u"-copy", path + u"-moved"));
        std::u16string error;
        ASSERT_TRUE(MoveToTrash(path + u"-moved", error)) << ToUtf8(error);
        ASSERT_TRUE(MoveToTrash(path, error)) << ToUtf8(error);
        const auto left = Contents(root_);
        EXPECT_EQ(left.size(), 2u);  // the look-alike and the folder
        EXPECT_EQ(left.at(c.lookAlike), "other");
        EXPECT_EQ(Read(root_ / "dir" / "b.dwg"), "nested");
        // The trash is cleared per test, not per case; every case's name differs, so the file
        // under c.name is this case's own.
        EXPECT_EQ(Read(testing::TrashFiles() / c.name), "mine");
    }
}

}  // namespace
}  // namespace folv
