/*
 * Runs whole downloads against a local test server and checks both the returned text and what is
 * left on disk. Release describes an update and places its body on the server, Folder names the
 * paths expected under a temporary home, and download_update is given both. The outcomes differ in
 * what they leave: success leaves only the final file, a wrong size or digest removes the partial
 * file, and a broken transfer keeps it. A partial file that already exists stops the download and
 * is left untouched. The server and its request log are shared, so each test serves under its own
 * path.
 */
#include "update/download.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>

#include "served_updates.hpp"
#include "velorn/system_error.hpp"

namespace velorn {
namespace {

namespace fs = std::filesystem;
using test::served_updates;
using test::TempDir;

// Release puts this name into the update and Folder expects it on disk, so both must use the same
// one.
constexpr const char* release_file = "Velorn-Linux-0.1.9-x86_64.AppImage";

// The bytes depend only on the position, so every release of one size is identical and a saved
// file can be compared with any of them.
std::string release_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
}

// A release of 1,000,000 bytes described truthfully; the server holds
// `served` under a path of the test's own, reached through `fault`.
struct Release {
    std::string bytes = release_bytes(1'000'000);
    Update update;
    // A copy, so a test can shorten its own deadline without affecting the others.
    UpdateSettings settings = served_updates().server.settings();

    // The delegated constructor fills in the description first; serve then adds the URL and
    // digest.
    explicit Release(const std::string& path, const std::string& fault = "") : Release() {
        serve(path, bytes, fault);
    }
    // Leaves the URL and digest unset, so a test that starts here must call serve before
    // downloading.
    Release() {
        update.version = "0.1.9";
        update.architecture = "x86_64";
        update.file = release_file;
        update.size = bytes.size();
        update.min_daemon_version = "0.1.0";
    }
    // The digest is that of the whole release even when less or more is served.
    void serve(const std::string& path, const std::string& served, const std::string& fault = "") {
        // The whole release is stored first only so that its digest can be taken from the file;
        // the second put replaces it with what the server will really send. Swapping the two would
        // describe the altered body instead.
        served_updates().put(path, bytes);
        update.sha256 = lower_hex(file_sha256(served_updates().root.path() / path).value());
        served_updates().put(path, served);
        update.url = served_updates().url(path, fault);
    }
};

// The path is captured by value, so the reader stays valid after the argument is gone.
HomeReader home_at(const fs::path& home) {
    return [home] { return std::optional<std::string>(home.string()); };
}

// Each path is built from the one above it, so the order of the members matters. Only names are
// made here: the home and Downloads folders do not exist until a test or the download creates
// them.
struct Folder {
    TempDir temp;
    fs::path home = temp.path() / "home";
    fs::path downloads = home / "Downloads";
    fs::path partial = downloads / (std::string(".") + release_file + ".part");
    fs::path final_file = downloads / release_file;
};

bool was_requested(const std::string& path) {
    // The slash before and the space after delimit the path in the request line, so a longer path
    // that merely begins the same way does not match.
    return served_updates().server.requests().find("/" + path + " ") != std::string::npos;
}

TEST(Download, DigestsAreWrittenAsReleaseDescriptionsWriteThem) {
    TempDir temp;
    test::write_file(temp.path() / "abc", "abc");

    // The well-known digest of "abc" pins file_sha256 to an outside value. This matters because
    // Release computes its digests with the same function, and an error common to both sides would
    // otherwise go unnoticed.
    EXPECT_EQ(lower_hex(file_sha256(temp.path() / "abc").value()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

struct SavedCase {
    const char* name;
    bool old_file_in_place;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its
    // raw bytes.
    friend void PrintTo(const SavedCase& row, std::ostream* out) { *out << row.name; }
};

class DownloadSaves : public testing::TestWithParam<SavedCase> {};

TEST_P(DownloadSaves, TheVerifiedFileUnderItsFinalName) {
    Folder folder;
    // Without the old file not even the home folder exists, so the download has to create the
    // whole path.
    if (GetParam().old_file_in_place) {
        fs::create_directories(folder.downloads);
        test::write_file(folder.final_file, "old release");
    }
    Release release(std::string("saves/") + GetParam().name);

    auto saved = download_update(release.update, release.settings, home_at(folder.home));

    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, "Обновление проверено и сохранено: " + folder.final_file.string());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two megabyte-long strings.
    EXPECT_TRUE(test::read_file(folder.final_file) == release.bytes);
    // An AppImage is run directly, so the saved file needs its execute bits.
    EXPECT_EQ(fs::status(folder.final_file).permissions(), fs::perms(0755));
    EXPECT_FALSE(fs::exists(folder.partial));
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadSaves,
                         testing::Values(SavedCase{"IntoMissingFolders", false},
                                         SavedCase{"OverAnOlderFile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RejectedCase {
    const char* name;
    // Receives a release without URL or digest and has to call serve itself; changes to the
    // description come after that, since serve overwrites the digest.
    std::function<void(Release&, const std::string& path)> change;
    const char* text;
    friend void PrintTo(const RejectedCase& row, std::ostream* out) { *out << row.name; }
};

class DownloadRejects : public testing::TestWithParam<RejectedCase> {};

TEST_P(DownloadRejects, AndLeavesNoPartialFile) {
    Folder folder;
    Release release;
    GetParam().change(release, std::string("rejects/") + GetParam().name);

    auto saved = download_update(release.update, release.settings, home_at(folder.home));

    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), GetParam().text);
    // The Downloads folder stays: it was created before the body could be judged, and only the
    // partial file is cleaned up.
    EXPECT_TRUE(fs::is_directory(folder.downloads));
    EXPECT_FALSE(fs::exists(folder.partial));
    EXPECT_FALSE(fs::exists(folder.final_file));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadRejects,
    testing::Values(
        RejectedCase{"OneByteShort",
                     [](Release& r, const std::string& path) {
                         // Serves 999,999 bytes against a stated 1,000,000. The digest cannot
                         // match either, so the expected text also shows that the size is reported
                         // first.
                         r.serve(path, r.bytes.substr(0, r.bytes.size() - 1));
                     },
                     "Размер обновления не совпадает"},
        RejectedCase{"OneByteLong",
                     [](Release& r, const std::string& path) { r.serve(path, r.bytes + "x"); },
                     "Размер обновления не совпадает"},
        RejectedCase{"FarLonger",
                     [](Release& r, const std::string& path) { r.serve(path, r.bytes, "_long"); },
                     "Размер обновления не совпадает"},
        RejectedCase{"DigestInUpperCase",
                     [](Release& r, const std::string& path) {
                         // The body and the digest's value are both right; only the letter case
                         // differs, and the comparison is exact.
                         r.serve(path, r.bytes);
                         for (char& c : r.update.sha256) c = static_cast<char>(std::toupper(c));
                     },
                     "SHA-256 обновления не совпадает"}),
    [](const auto& info) { return std::string(info.param.name); });

// A body cut short by the server or by the deadline: the client's own text,
// and the partial file stays for the user to see.
class DownloadBreaks : public testing::TestWithParam<const char*> {};

TEST_P(DownloadBreaks, MidBodyAndLeavesThePartialFile) {
    Folder folder;
    // The parameter serves twice, as part of the path and as the fault the server applies.
    Release release(std::string("breaks/") + GetParam(), GetParam());
    release.settings.download_deadline = std::chrono::seconds(3);

    auto saved = download_update(release.update, release.settings, home_at(folder.home));

    ASSERT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().empty());
    // rfind with position 0 looks only at the start of the text, so this says that the prefix is
    // absent. Errors in the middle of the body are passed on as they are, whereas an HTTP error
    // status gets the prefix.
    EXPECT_NE(saved.error().rfind("Загрузка обновления: ", 0), 0u) << saved.error();
    EXPECT_TRUE(fs::exists(folder.partial));
    EXPECT_FALSE(fs::exists(folder.final_file));
}

// Drops the leading underscore of the fault to form the test's name.
INSTANTIATE_TEST_SUITE_P(Faults, DownloadBreaks, testing::Values("_stall", "_short", "_broken"),
                         [](const auto& info) { return std::string(info.param).substr(1); });

// The home folder, the Downloads folder and the partial file are dealt with
// as soon as the final response's headers are in, whatever the body then
// does: a body that never comes leaves the (empty) partial file and the
// client's own text, and a missing home or a stale partial file fails at
// once rather than when the deadline has passed.
struct AnsweredCase {
    const char* name;
    const char* fault;  // what the server does after its headers
    bool home;
    bool stale_partial;
    std::string text;
    bool whole_text;  // false: the text the client begins with, unprefixed
    // What must be left on disk: nothing at all, a partial file of zero bytes, or the earlier
    // partial file with its old content.
    enum class Partial { none, left_empty, stale_kept } partial;
    friend void PrintTo(const AnsweredCase& row, std::ostream* out) { *out << row.name; }
};

class DownloadAnswered : public testing::TestWithParam<AnsweredCase> {};

TEST_P(DownloadAnswered, DealsWithTheFolderOnTheHeaders) {
    const AnsweredCase& row = GetParam();
    Folder folder;
    if (row.stale_partial) {
        fs::create_directories(folder.downloads);
        test::write_file(folder.partial, "stale");
    }
    const std::string path = std::string("answered/") + row.name;
    Release release(path, row.fault);
    // Longer than any of these cases needs once the headers are dealt with.
    release.settings.download_deadline = std::chrono::seconds(3);
    const HomeReader no_home = [] { return std::optional<std::string>(); };

    auto saved = download_update(release.update, release.settings,
                                 row.home ? home_at(folder.home) : no_home);

    ASSERT_FALSE(saved.ok());
    // Texts chosen by the download are compared in full; for those of the network client only the
    // beginning is fixed.
    if (row.whole_text)
        EXPECT_EQ(saved.error(), row.text);
    else
        EXPECT_EQ(saved.error().rfind(row.text, 0), 0u) << saved.error();
    // Even the rows without a home reach the server, so the home is not looked at before the
    // request.
    EXPECT_TRUE(was_requested(path));
    EXPECT_FALSE(fs::exists(folder.final_file));
    switch (row.partial) {
        case AnsweredCase::Partial::none:
            // Stronger than a missing partial file: not even the home folder may have been
            // created.
            EXPECT_FALSE(fs::exists(folder.home));
            break;
        case AnsweredCase::Partial::left_empty:
            ASSERT_TRUE(fs::exists(folder.partial));
            EXPECT_EQ(fs::file_size(folder.partial), 0u);
            break;
        case AnsweredCase::Partial::stale_kept:
            EXPECT_EQ(test::read_file(folder.partial), "stale");
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadAnswered,
    testing::Values(AnsweredCase{"HeadersThenClose", "_headers-close", true, false,
                                 "stream truncated", false, AnsweredCase::Partial::left_empty},
                    AnsweredCase{"HeadersThenCloseWithoutHome", "_headers-close", false, false,
                                 "Не найден домашний каталог", true, AnsweredCase::Partial::none},
                    AnsweredCase{"HeadersThenStall", "_headers-stall", true, false,
                                 "The socket was closed due to a timeout", false,
                                 AnsweredCase::Partial::left_empty},
                    AnsweredCase{"HeadersThenStallWithoutHome", "_headers-stall", false, false,
                                 "Не найден домашний каталог", true, AnsweredCase::Partial::none},
                    AnsweredCase{"HeadersThenStallWithAStalePartialFile", "_headers-stall", true,
                                 true, "File exists (os error 17)", true,
                                 AnsweredCase::Partial::stale_kept}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Download, AStalePartialFileFailsBeforeAnythingIsWritten) {
    Folder folder;
    fs::create_directories(folder.downloads);
    test::write_file(folder.partial, "stale");
    Release release("stale/release");

    auto saved = download_update(release.update, release.settings, home_at(folder.home));

    ASSERT_FALSE(saved.ok());
    // EEXIST is the error of creating a file that must not exist yet, so the earlier partial file
    // is neither reused nor truncated.
    EXPECT_EQ(saved.error(), system_error_text(EEXIST));
    EXPECT_EQ(test::read_file(folder.partial), "stale");
    EXPECT_FALSE(fs::exists(folder.final_file));
    EXPECT_TRUE(was_requested("stale/release"));
}

TEST(Download, WithoutAHomeTheRequestIsStillMade) {
    Release release("homeless/release");

    auto saved = download_update(release.update, release.settings,
                                 [] { return std::optional<std::string>(); });

    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Не найден домашний каталог");
    // The error alone could also come from a check made up front; the request log shows that the
    // server was asked first.
    EXPECT_TRUE(was_requested("homeless/release"));
}

TEST(Download, HomeMustBeSetNonEmptyAndUtf8) {
    const char* saved = std::getenv("HOME");
    // Copied into a string before the loop, because setenv and unsetenv may invalidate the pointer
    // that getenv returned.
    const std::optional<std::string> original =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    struct Case {
        const char* name;
        const char* home;  // nullptr: unset
        std::optional<std::string> expected;
    } cases[] = {
        {"unset", nullptr, std::nullopt},
        {"empty", "", std::nullopt},
        {"not UTF-8", "/home/\xff", std::nullopt},
        {"ordinary", "/home/deck", "/home/deck"},
    };
    for (const Case& c : cases) {
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(environment_home(), c.expected) << c.name;
    }
    // The environment belongs to the whole process, so later tests would otherwise see the last
    // row's home.
    if (original)
        setenv("HOME", original->c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(Download, AnHttpErrorCreatesNothing) {
    Folder folder;
    Release release("absent/release", "_404");

    auto saved = download_update(release.update, release.settings, home_at(folder.home));

    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().rfind("Загрузка обновления: ", 0), 0u) << saved.error();
    // Folders are created only once a successful response has arrived, so an error status leaves
    // the disk as it was.
    EXPECT_FALSE(fs::exists(folder.home));
}

TEST(Download, TwoAtOnceEitherBothSucceedOrTheLaterMeetsThePartialFile) {
    Folder folder;
    Release release("twice/release");
    // Each thread writes only its own slot, and both are joined before the slots are read, so no
    // lock is needed. An empty slot would mean that a thread stored no result.
    std::optional<Result<std::string>> results[2];
    // Releases both threads together to make an overlap likely, though it cannot force one.
    std::latch start(2);
    auto run = [&](int i) {
        start.arrive_and_wait();
        results[i] = download_update(release.update, release.settings, home_at(folder.home));
    };
    std::thread first(run, 0), second(run, 1);
    first.join();
    second.join();

    const std::string saved = "Обновление проверено и сохранено: " + folder.final_file.string();
    int succeeded = 0;
    // Both outcomes are allowed because the timing is open. If the runs overlap, the later one
    // finds the partial file and fails with EEXIST; if the first has already finished, the second
    // replaces the final file and succeeds too.
    for (auto& result : results) {
        ASSERT_TRUE(result.has_value());
        if (result->ok()) {
            EXPECT_EQ(**result, saved);
            ++succeeded;
        } else {
            EXPECT_EQ(result->error(), system_error_text(EEXIST));
        }
    }
    // Whichever thread creates the partial file first meets no obstacle, so at least one must
    // succeed, and the final file must be whole whatever the other did.
    EXPECT_GE(succeeded, 1);
    EXPECT_TRUE(test::read_file(folder.final_file) == release.bytes);
    EXPECT_FALSE(fs::exists(folder.partial));
}

}  // namespace
}  // namespace velorn
