#include "bridge_protocol.h"
#include "early_keys.h"
#include "view_snapshots.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velleaf {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

void write(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

/// A book, a data file naming it, and a kept-views folder, in a fresh temporary folder.
class KeptViews : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("velleaf-views-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        book_ = (root_ / "book.pdf").string();
        write(book_, "%PDF-1.4 a book");
    }
    void TearDown() override { fs::remove_all(root_); }

    /// The reading data with the book at `page` and on the recent list.
    std::string data(int page, json settings = json::object()) const {
        return json{{"progress", {{"book.pdf|15", {{"page", page}, {"zoom", 1.25}, {"ts", 7}}}}},
                    {"recents", json::array({{{"path", book_}, {"name", "book.pdf"}}})},
                    {"settings", settings}}
            .dump();
    }
    ViewSnapshot snapshot(const std::string& path) const {
        return {path, *file_identity(path), {1100, 800, 1}, "build-1",
                json::array({json::array({"/progress/book.pdf|15/page", 2}),
                             json::array({"/progress/book.pdf|15/zoom", 1.25}),
                             json::array({"/progress/book.pdf|15/bookmarks", nullptr}),
                             json::array({"/settings", json::object()})})};
    }
    fs::path views() const { return root_ / "cache" / "views"; }
    std::vector<std::string> kept() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(views())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
    std::string book_;
};

TEST_F(KeptViews, AKeptViewIsFoundWhileEverythingItShowsHolds) {
    SnapshotStore store(views());
    store.keep(snapshot(book_), "PNG bytes");
    const auto found = store.find(book_, "build-1", data(2));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->snapshot.frame, (ViewFrame{1100, 800, 1}));
    std::ifstream picture(found->picture, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(picture), {}), "PNG bytes");
    // The pictures show the user's pages: their folder is theirs alone.
    struct stat st {};
    ASSERT_EQ(::stat(views().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);
    EXPECT_EQ(kept().size(), 2u);
}

TEST_F(KeptViews, NothingIsFoundWhenAnythingTheViewDependsOnChanged) {
    SnapshotStore store(views());
    store.keep(snapshot(book_), "PNG");
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string build = "build-1";
        std::function<std::string()> data;
    };
    const std::vector<Case> cases = {
        {"another page stored", [] {}, "build-1", [this] { return data(3); }},
        {"a setting changed", [] {}, "build-1", [this] { return data(2, {{"tone", "night"}}); }},
        {"a bookmark added", [] {}, "build-1",
         [this] {
             auto d = json::parse(data(2));
             d["progress"]["book.pdf|15"]["bookmarks"] = {2};
             return d.dump();
         }},
        {"another reader build", [] {}, "build-2", [this] { return data(2); }},
        {"a broken data file", [] {}, "build-1", [] { return std::string("{not json"); }},
        {"no data file", [] {}, "build-1", [] { return std::string(); }},
        {"the book rewritten", [this] { write(book_, "%PDF-1.4 another book!"); }, "build-1",
         [this] { return data(2); }},
        {"the book gone", [this] { fs::remove(book_); }, "build-1", [this] { return data(2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(book_, "%PDF-1.4 a book");
        store.keep(snapshot(book_), "PNG");
        c.change();
        EXPECT_FALSE(store.find(book_, c.build, c.data()));
    }
    // The stamp written back is left out of the comparison: only what is drawn counts.
    write(book_, "%PDF-1.4 a book");
    store.keep(snapshot(book_), "PNG");
    auto later = json::parse(data(2));
    later["progress"]["book.pdf|15"]["ts"] = 99;
    EXPECT_TRUE(store.find(book_, "build-1", later.dump()));
    EXPECT_FALSE(store.find(book_ + ".other.pdf", "build-1", data(2)));
}

TEST_F(KeptViews, BooksOffTheRecentListLoseTheirKeptViews) {
    const std::string other = (root_ / "other.pdf").string();
    write(other, "%PDF-1.4 other");
    SnapshotStore store(views());
    store.keep(snapshot(book_), "A");
    store.keep(snapshot(other), "B");
    write(views() / "0123456789abcdef.json", "not a description");
    store.keep_only({book_});
    EXPECT_EQ(kept().size(), 2u);
    EXPECT_TRUE(store.find(book_, "build-1", data(2)));
    store.keep_only({});
    EXPECT_TRUE(kept().empty());
}

TEST_F(KeptViews, ADescriptionThatIsNoRegularFileIsNoneAndIsNeverWaitedOn) {
    SnapshotStore store(views());
    store.keep(snapshot(book_), "PNG");
    fs::path description;
    for (const auto& entry : fs::directory_iterator(views())) {
        if (entry.path().extension() == ".json") {
            description = entry.path();
        }
    }
    fs::remove(description);
    ASSERT_EQ(::mkfifo(description.c_str(), 0600), 0);
    EXPECT_FALSE(store.find(book_, "build-1", data(2)));
    store.keep_only({});
    EXPECT_TRUE(kept().empty());
}

TEST_F(KeptViews, TheSaveCommandDropsTheViewsOfBooksTheListLost) {
    SnapshotStore store(views());
    store.keep(snapshot(book_), "A");
    LaunchPdf launch;
    CommandContext context{.launch_pdf = launch,
                           .data_path = [this] { return root_ / "data.json"; },
                           .snapshots = &store};
    auto save = [&](const std::string& content) {
        return run_command({"save_data", {{"content", content}}}, context);
    };
    EXPECT_EQ(save(data(2)), R"({"ok":true,"value":null})");
    EXPECT_EQ(kept().size(), 2u);
    EXPECT_EQ(save(R"({"recents":[]})"), R"({"ok":true,"value":null})");
    EXPECT_TRUE(kept().empty());
}

TEST_F(KeptViews, AnAskToKeepAViewIsCheckedBeforeAnythingIsTaken) {
    LaunchPdf launch;
    LocalFileScope scope;
    CommandContext context{.launch_pdf = launch,
                           .data_path = [this] { return root_ / "data.json"; },
                           .scope = &scope};
    write(root_ / "data.json", data(2));
    const json fields = snapshot(book_).fields;
    const std::string unlisted = (root_ / "unlisted.pdf").string();
    write(unlisted, "%PDF");
    struct Case {
        const char* name;
        json args;
        const char* error; // nullptr: accepted
    };
    const std::vector<Case> cases = {
        {"a book the user did not open", {{"path", book_}, {"fields", fields}}, "not a file the user opened"},
        {"no fields", {{"path", book_}}, "expected {path, fields}"},
        {"fields not pairs", {{"path", book_}, {"fields", {1, 2}}}, "[pointer, value] pair"},
        {"a field that is no pointer",
         {{"path", book_}, {"fields", json::array({json::array({"page", 1})})}},
         "not a JSON pointer"},
        {"too many fields", {{"path", book_}, {"fields", json(std::vector<json>(40, {"/a", 1}))}}, "more than 32"},
        {"a book not on the recent list", {{"path", unlisted}, {"fields", fields}}, "not on the recent list"},
        {"a book on the list", {{"path", book_}, {"fields", fields}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) != "a book the user did not open") {
            scope.allow(book_);
            scope.allow(unlisted);
        }
        const auto ask = check_snapshot_ask(c.args, context);
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<std::string>(ask));
            EXPECT_NE(std::get<std::string>(ask).find(c.error), std::string::npos) << std::get<std::string>(ask);
        } else {
            ASSERT_TRUE(std::holds_alternative<SnapshotAsk>(ask));
            EXPECT_EQ(std::get<SnapshotAsk>(ask).file, *file_identity(book_));
        }
    }
}

TEST(EarlyKeys, KeysAreNamedAsThePageKnowsThem) {
    struct Case {
        const char* keysym;
        const char* typed;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"Right", "", "ArrowRight"},   {"KP_Left", "", "ArrowLeft"}, {"Next", "", "PageDown"},
        {"Page_Up", "", "PageUp"},     {"space", " ", " "},          {"Return", "\r", "Enter"},
        {"Escape", "\x1b", "Escape"},  {"F11", "", "F11"},           {"F3", "", "F3"},
        {"b", "b", "b"},               {"question", "?", "?"},       {"plus", "+", "+"},
        {"Cyrillic_a", "а", "а"},      {"Shift_L", "", std::nullopt}, {"Control_R", "", std::nullopt},
        {"Fabulous", "", std::nullopt}, {"x", "\x7f", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(dom_key_name(c.keysym, c.typed), c.key);
    }
    EXPECT_EQ(early_key("o", true, false, false),
              (json{{"key", "o"}, {"ctrlKey", true}, {"altKey", false}, {"shiftKey", false}}));
}

} // namespace
} // namespace velleaf
