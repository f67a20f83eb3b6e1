/*
 * Exercises saving and loading of the reader's data file on a real file system, inside a temporary
 * folder that the fixture makes the data location. The tests follow a file's life: finding its
 * path, saving through a temporary file that is renamed into place, loading, setting broken
 * content aside and clearing what interrupted saves left. Failures are provoked either with real
 * obstacles, such as folders, pipes and permissions, or by replacing one call in FileSystemCalls.
 * What they guard throughout is that existing bytes are not lost: a failed save keeps the old text
 * and a rejected file keeps its content.
 */
#include "data_file.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

namespace velleaf {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a comparison with "" does not prove that it
// exists.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, closed at the end of the statement, so the bytes can be read back on
// the next line. It creates no folders; tests that write before the first save must make the
// parent themselves.
void write(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

/// A temporary folder as APPDATA, with the environment and working directory restored after.
class DataFile : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep test processes running side by side out of each
        // other's folder. An earlier process may have had the same id, so whatever it left is
        // removed first.
        root_ = fs::temp_directory_path() /
                ("velleaf-data-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        for (const char* name : {"APPDATA", "XDG_DATA_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // An unset variable is kept apart from one set to empty, because TearDown must unset
            // the first and set the second. The value is copied since the pointer from getenv may
            // not survive the setenv below.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        cwd_ = fs::current_path();
        ::setenv("APPDATA", root_.c_str(), 1);
    }
    void TearDown() override {
        // A test may have moved into root_, so the old working directory comes back before that
        // folder is removed.
        fs::current_path(cwd_);
        for (const auto& [name, value] : saved_) {
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
        fs::remove_all(root_);
    }
    fs::path file() const { return root_ / "Ombrel" / "data.json"; }
    /// Names in the data folder other than data.json: stray temporary files.
    std::vector<std::string> strays() const {
        std::vector<std::string> names;
        // Throws if the data folder does not exist, so call this only once a save or the test has
        // created it.
        for (const auto& entry : fs::directory_iterator(file().parent_path())) {
            if (entry.path().filename() != "data.json") {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    fs::path root_;
    fs::path cwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DataFile, MissingFolderAndFileLoadEmptyThenSaveCreatesThem) {
    EXPECT_EQ(data_file_path(), file());
    EXPECT_EQ(load_stored_data(data_file_path()).text, "");
    save_data_file(data_file_path(), R"({"progress":{}})");
    EXPECT_EQ(read(file()), R"({"progress":{}})");
    EXPECT_TRUE(strays().empty());
}

TEST_F(DataFile, EmptyAndChineseContentRoundTripByteForByte) {
    save_data_file(file(), "");
    EXPECT_TRUE(fs::exists(file()));
    // Loading gives empty text for a missing file too; the size and existence checks show that
    // saving nothing still makes a file.
    EXPECT_EQ(fs::file_size(file()), 0u);
    EXPECT_EQ(load_stored_data(file()).text, "");

    const std::string chinese = "{\"recents\":[\"/书/红楼梦.pdf\"]}";
    save_data_file(file(), chinese);
    EXPECT_EQ(read(file()), chinese);
    EXPECT_EQ(load_stored_data(file()).text, chinese);
}

TEST_F(DataFile, LaterSaveWins) {
    save_data_file(file(), R"({"n":1})");
    save_data_file(file(), R"({"n":2})");
    EXPECT_EQ(load_stored_data(file()).text, R"({"n":2})");
    EXPECT_TRUE(strays().empty());
}

// Each step spoils one source and expects the next. An APPDATA set to empty still counts and gives
// a relative path, while one that is not valid UTF-8 is passed over for XDG_DATA_HOME. A relative
// XDG_DATA_HOME is passed over for HOME, and with none of the three set the path starts at the
// working directory.
TEST_F(DataFile, PathFallsBackFromAppdataToXdgToHomeToWorkingDirectory) {
    ::setenv("APPDATA", "", 1);
    EXPECT_EQ(data_file_path(), fs::path("Ombrel") / "data.json");
    ::setenv("APPDATA", "/tmp/\xFF", 1);
    ::setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(data_file_path(), fs::path("/xdg/Ombrel/data.json"));
    ::unsetenv("APPDATA");
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::setenv("HOME", "/home/reader", 1);
    EXPECT_EQ(data_file_path(), fs::path("/home/reader/.local/share/Ombrel/data.json"));
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // Paths compare element by element, so the leading dot makes this differ from the path
    // expected for an empty APPDATA above.
    EXPECT_EQ(data_file_path(), fs::path("./Ombrel/data.json"));
}

TEST_F(DataFile, EmptyAppdataMeansTheWorkingDirectory) {
    ::setenv("APPDATA", "", 1);
    // The path is relative now, so moving into root_ keeps the save inside the temporary folder.
    fs::current_path(root_);
    save_data_file(data_file_path(), "here");
    EXPECT_EQ(read(root_ / "Ombrel" / "data.json"), "here");
}

TEST_F(DataFile, FileNamedOmbrelInTheWayRejectsAndStays) {
    write(root_ / "Ombrel", "not a folder");
    // A file where the folder should be means there is no data to load, which is not an error;
    // only the save has to fail.
    EXPECT_EQ(load_stored_data(file()).text, "");
    try {
        save_data_file(file(), "x");
        FAIL() << "save should fail";
    } catch (const DataFileError& e) {
        EXPECT_NE(e.message.find(" (os error "), std::string::npos) << e.message;
    }
    EXPECT_EQ(read(root_ / "Ombrel"), "not a folder");
}

TEST_F(DataFile, DataJsonAFolderRejectsBothCommands) {
    fs::create_directories(file());
    EXPECT_THROW(save_data_file(file(), "x"), DataFileError);
    try {
        load_stored_data(file());
        FAIL() << "load should fail";
    } catch (const DataFileError& e) {
        EXPECT_TRUE(e.message.starts_with("data file unreadable: ")) << e.message;
        // On Linux 21 is EISDIR: opening a folder for reading can succeed, and the read then
        // fails.
        EXPECT_NE(e.message.find("(os error 21)"), std::string::npos) << e.message;
    }
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_TRUE(fs::is_empty(file()));
    // The failed save must also have removed its own temporary file.
    EXPECT_TRUE(strays().empty());
}

TEST_F(DataFile, ByteOrderMarkIsSkipped) {
    fs::create_directories(file().parent_path());
    // The first three bytes are the UTF-8 byte order mark. They are left out of the text, and
    // their presence alone does not get the file set aside.
    write(file(), "\xEF\xBB\xBF{\"progress\":{\"a|1\":{\"page\":7}}}");
    const StoredData stored = load_stored_data(file());
    EXPECT_EQ(stored.text, "{\"progress\":{\"a|1\":{\"page\":7}}}");
    EXPECT_TRUE(stored.set_aside.empty());
}

TEST_F(DataFile, BrokenFileIsMovedAsideByteForByte) {
    fs::create_directories(file().parent_path());
    // In turn: a trailing comma, bytes that are not UTF-8 (C3 needs a following byte from 80 to
    // BF, and 28 is not), valid JSON whose top level is not an object, and a byte order mark
    // followed by nothing but white space.
    for (const std::string& broken : {std::string("{\"progress\":{\"a|1\":{\"page\":7}},}"),
                                     std::string("{\"a\":\"\xC3\x28\"}"), std::string("[1,2]"),
                                     std::string("\xEF\xBB\xBF \n")}) {
        write(file(), broken);
        const StoredData stored = load_stored_data(file());
        EXPECT_EQ(stored.text, "");
        // The file is moved, not copied, so the next round writes a fresh one.
        EXPECT_FALSE(fs::exists(file()));
        EXPECT_EQ(stored.set_aside.parent_path(), file().parent_path());
        EXPECT_TRUE(stored.set_aside.filename().string().starts_with("data.json.broken-"))
            << stored.set_aside;
        EXPECT_EQ(read(stored.set_aside), broken);
    }
    // Four within the same second or so: none replaced another.
    EXPECT_EQ(strays().size(), 4u);
}

TEST_F(DataFile, LeftoversOfCutOffSavesGoButALiveWritersStays) {
    fs::create_directories(file().parent_path());
    write(file(), "{}");
    // A pid that no process has (above the kernel's limit), and this process's own.
    const fs::path dead = file().parent_path() / ".data.json.tmp-2147483646-0";
    // The number after "tmp-" is the writer's process id. This one is running, so its save might
    // still be under way and the file must stay.
    const fs::path live = file().parent_path() / (".data.json.tmp-" + std::to_string(::getpid()) + "-9");
    const fs::path other = file().parent_path() / "notes.txt";
    for (const fs::path& p : {dead, live, other}) {
        write(p, "x");
    }
    // Loading is what triggers the clearing; the good data file beside the leftovers is read as
    // usual.
    EXPECT_EQ(load_stored_data(file()).text, "{}");
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(DataFile, SpecialFilesAreUnreadableAtOnceAndNeverRead) {
    fs::create_directories(file().parent_path());
    // The previous special file must go first, as mkfifo and create_symlink fail on a name in use.
    // Removing a link leaves its target alone, and on the first round there is nothing to remove.
    const auto replace_with = [this](const std::function<void()>& make) {
        fs::remove(file());
        make();
    };
    // The last one, /dev/null, would read as an empty file, so a check made by reading could not
    // tell it from real data.
    const std::vector<std::function<void()>> specials = {
        [this] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, // Would wait for a writer.
        [this] { fs::create_symlink("/dev/zero", file()); },       // Would never end.
        [this] { fs::create_symlink("/dev/null", file()); },
    };
    for (const auto& make : specials) {
        replace_with(make);
        try {
            load_stored_data(file());
            FAIL() << "load should fail";
        } catch (const DataFileError& e) {
            EXPECT_TRUE(e.message.starts_with("data file unreadable: ")) << e.message;
            EXPECT_TRUE(e.message.ends_with(": not a regular file")) << e.message;
        }
        // Peeking gives empty text where loading throws.
        EXPECT_EQ(peek_stored_data(file()), "");
        // symlink_status looks at the link itself and does not follow it to the device.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file()))); // Left as it was.
    }
}

TEST_F(DataFile, FileLargerThanAnyReadingDataIsMovedAsideUnread) {
    fs::create_directories(file().parent_path());
    write(file(), "");
    fs::resize_file(file(), kMaxReadingDataBytes + 1); // Sparse: takes no room.
    const StoredData stored = load_stored_data(file());
    EXPECT_EQ(stored.text, "");
    EXPECT_EQ(fs::file_size(stored.set_aside), kMaxReadingDataBytes + 1);
    // The limit is the second argument: this file is far above 10 bytes, while the two bytes of
    // "{}" further down fit a limit of 2 exactly and are read whole.
    EXPECT_EQ(read_small_file(stored.set_aside, 10).state, SmallFile::State::TooLarge);
    write(file(), "{}");
    EXPECT_EQ(read_small_file(file(), 2).bytes, "{}");
}

TEST_F(DataFile, InterruptedSavesOfAnyFileInAFolderGoButALiveWritersStay) {
    const fs::path folder = root_ / "views";
    fs::create_directories(folder);
    const std::string me = std::to_string(::getpid());
    // The form to match is a dot, the file's name, ".tmp-", a process id, a dash and a number.
    const std::vector<std::string> gone = {".0a1b.png.tmp-2147483646-0",
                                           ".0a1b.json.tmp-2147483646-12"};
    // Each name departs from that form or from its dead process in one way: a living writer, two
    // finished files, no id, no number after the id, no leading dot, and a letter after the
    // number.
    const std::vector<std::string> kept = {".0a1b.png.tmp-" + me + "-3", "0a1b.png", "0a1b.json",
                                           ".0a1b.png.tmp-", ".x.tmp-2147483646-", "a.tmp-2147483646-1",
                                           ".0a1b.png.tmp-2147483646-1x"};
    for (const auto& name : gone) {
        write(folder / name, "x");
    }
    for (const auto& name : kept) {
        write(folder / name, "x");
    }
    remove_interrupted_saves(folder);
    for (const auto& name : gone) {
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    }
    remove_interrupted_saves(root_ / "no such folder"); // Nothing to do, nothing thrown.
}

TEST_F(DataFile, UnreadablePermissionsAreUnreadableNotMissing) {
    // Permission bits do not hold root back, so the load would succeed and the expectation below
    // would fail.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    fs::create_directories(file().parent_path());
    write(file(), "{}");
    fs::permissions(file(), fs::perms::none);
    // Empty text, as for a missing file, would hide that saved data is there.
    EXPECT_THROW(load_stored_data(file()), DataFileError);
    // Left alone, not moved aside: this run keeps to memory.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read(file()), "{}");
}

/// Saves through calls where one step fails; the old text and no stray file must remain.
void expect_failed_save_keeps_old_text(const fs::path& file, const FileSystemCalls& calls,
                                       const std::string& expected_message) {
    // This save uses the real calls; only the next one meets the failing step.
    save_data_file(file, "old text");
    try {
        // Being longer than the old text, the new one would show up in the final comparison if
        // even a part of it had been written over the data file.
        save_data_file(file, "new text that is longer than the old one", calls);
        FAIL() << "save should fail";
    } catch (const DataFileError& e) {
        EXPECT_EQ(e.message, expected_message);
    }
    EXPECT_EQ(read(file), "old text");
}

TEST_F(DataFile, WriteFailingPartWayLeavesTheOldText) {
    // Only the replaced member fails; the other steps really happen on disk.
    FileSystemCalls calls = FileSystemCalls::real();
    int writes = 0;
    // The first call reports fewer bytes than it was given, which is a valid result of write and
    // not an error, so the save must call again with the rest. That second call fails.
    calls.write = [&writes](int fd, const void* data, std::size_t size) -> ssize_t {
        if (writes++ == 0) {
            return ::write(fd, data, size / 2); // Half goes out, then the disk is full.
        }
        errno = ENOSPC;
        return -1;
    };
    expect_failed_save_keeps_old_text(file(), calls, "No space left on device (os error 28)");
    // Two calls show that the save went on after the short write and did not try again after the
    // error.
    EXPECT_EQ(writes, 2);
    EXPECT_TRUE(strays().empty());
}

TEST_F(DataFile, FlushOrRenameFailingLeavesTheOldText) {
    FileSystemCalls calls = FileSystemCalls::real();
    // The flush must come before the rename and its failure must stop the save, or the new text
    // would already be in place.
    calls.fsync = [](int) {
        errno = EIO;
        return -1;
    };
    expect_failed_save_keeps_old_text(file(), calls, "Input/output error (os error 5)");
    EXPECT_TRUE(strays().empty());

    // Starting again from the real calls lets the flush succeed, so the save gets as far as the
    // rename.
    calls = FileSystemCalls::real();
    calls.rename = [](const char*, const char*) {
        // EXDEV, 18 on Linux, is what rename reports when the two paths lie on different file
        // systems.
        errno = EXDEV;
        return -1;
    };
    expect_failed_save_keeps_old_text(file(), calls, "Invalid cross-device link (os error 18)");
    EXPECT_TRUE(strays().empty());
}

} // namespace
} // namespace velleaf
