#include "install/staging.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "install/components.hpp"
#include "install/install_fixture.hpp"

namespace velorn {
namespace {

namespace fs = std::filesystem;
using test::FakeAppImage;
using test::mode_of;
using test::read_file;

// Sets the umask for one scope. The mask belongs to the whole process, so without the restore it
// would leak into later tests, even after a failed ASSERT returns early.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

  private:
    mode_t old_;
};

TEST(Staging, CopiesEveryComponentIntoAPrivateFolder) {
    const FakeAppImage app;
    // A umask that would strip the owner's bits must not change the result.
    const ScopedUmask umask_guard(0377);
    Result<StagingDir> staging = stage_components(app.inputs());
    ASSERT_TRUE(staging) << staging.error();

    const fs::path folder = staging->path();
    EXPECT_EQ(folder.parent_path(), app.tmp());
    const std::regex name("velorn-install-" + std::to_string(::getpid()) + "-[1-9][0-9]*");
    EXPECT_TRUE(std::regex_match(folder.filename().string(), name)) << folder;
    EXPECT_EQ(mode_of(folder), 0700u);
    for (const Component& component : service_components) {
        const fs::path copy = folder / component.name;
        SCOPED_TRACE(copy);
        EXPECT_EQ(mode_of(copy), component.mode);
        EXPECT_EQ(read_file(copy), read_file(app.library() / component.name));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 6);

    { const StagingDir done = std::move(*staging); }
    EXPECT_TRUE(app.leftovers().empty());
}

// One way to make staging fail. arrange may damage the fixture's files, change the inputs, or
// both, and message is the whole expected error.
struct FailureCase {
    const char* name;
    std::function<void(const FakeAppImage&, StagingInputs&)> arrange;
    std::string message;
};

TEST(Staging, EachFailureGivesItsMessageAndLeavesNothing) {
    const std::vector<FailureCase> cases = {
        {"APPDIR unset", [](auto&, auto& in) { in.appdir.reset(); },
         "Запустите установку из официального AppImage"},
        {"APPDIR not UTF-8",
         [](auto& app, auto& in) { *in.appdir = app.appdir().string() + "\xFF"; },
         "Запустите установку из официального AppImage"},
        {"clock before the epoch",
         [](auto&, auto& in) { in.wall_clock = [] {
                                   // One nanosecond before the epoch: -1 s plus 999,999,999 ns.
                                   // The seconds have to be looked at, as the nanoseconds alone
                                   // look ordinary.
                                   return timespec{-1, 999'999'999};
                               }; },
         "Некорректное системное время"},
        {"TMPDIR missing", [](auto& app, auto& in) { in.tmpdir = (app.tmp() / "gone").string(); },
         "Не удалось подготовить установщик: No such file or directory (os error 2)"},
        {"library folder missing", [](auto& app, auto&) { fs::remove_all(app.library()); },
         "В AppImage отсутствует компонент velorn-install"},
        {"xray missing", [](auto& app, auto&) { fs::remove(app.library() / "xray"); },
         "В AppImage отсутствует компонент xray"},
        {"awg is a link to a file",
         [](auto& app, auto&) {
             // The link leads to the real, readable component, so a check that followed links
             // would accept it.
             fs::rename(app.library() / "awg", app.appdir() / "awg");
             fs::create_symlink(app.appdir() / "awg", app.library() / "awg");
         },
         "Небезопасный компонент AppImage: awg"},
        {"unit file is a folder",
         [](auto& app, auto&) {
             fs::remove(app.library() / "velorn-daemon.service");
             fs::create_directory(app.library() / "velorn-daemon.service");
         },
         "Небезопасный компонент AppImage: velorn-daemon.service"},
        {"daemon is a fifo",
         [](auto& app, auto&) {
             fs::remove(app.library() / "velorn-daemon");
             // Opening a fifo for reading normally blocks until a writer comes, and none does
             // here, so the type has to be settled without such an open. A failed ASSERT leaves
             // only this lambda, not the test.
             ASSERT_EQ(::mkfifo((app.library() / "velorn-daemon").c_str(), 0600), 0);
         },
         "Небезопасный компонент AppImage: velorn-daemon"},
    };
    for (const FailureCase& row : cases) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row, since arrange breaks it for good.
        const FakeAppImage app;
        StagingInputs inputs = app.inputs();
        row.arrange(app, inputs);
        const Result<StagingDir> staging = stage_components(inputs);
        ASSERT_FALSE(staging);
        EXPECT_EQ(staging.error(), row.message);
        EXPECT_TRUE(app.leftovers().empty());
    }
}

TEST(Staging, UnreadableComponentIsACopyFailure) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    const FakeAppImage app;
    // The file is still there and still a regular one, so it gets past the missing and unsafe
    // checks, and the error comes from opening it.
    fs::permissions(app.library() / "amneziawg-go", fs::perms::none);
    const Result<StagingDir> staging = stage_components(app.inputs());
    ASSERT_FALSE(staging);
    EXPECT_EQ(staging.error(),
              "Не удалось скопировать компонент amneziawg-go: Permission denied (os error 13)");
    EXPECT_TRUE(app.leftovers().empty());
}

// Both results live to the end, so the folders exist side by side. Process and parent folder are
// the same, which leaves the number after the pid to tell them apart.
TEST(Staging, TwoRunsGetTwoFolders) {
    const FakeAppImage app;
    const Result<StagingDir> first = stage_components(app.inputs());
    const Result<StagingDir> second = stage_components(app.inputs());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
}

// A name already taken is somebody else's folder: refused, and left alone.
TEST(Staging, ExistingFolderOfTheSameNameIsNotTouched) {
    const FakeAppImage app;
    StagingInputs inputs = app.inputs();
    // A stopped clock makes both runs ask for the same name. Seconds and nanoseconds join into one
    // count: 1,700,000,000 s and 5 ns give 1700000000000000005, with the zeros between kept.
    inputs.wall_clock = [] { return timespec{1'700'000'000, 5}; };
    const Result<StagingDir> first = stage_components(inputs);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path().filename(),
              "velorn-install-" + std::to_string(inputs.pid) + "-1700000000000000005");

    const Result<StagingDir> second = stage_components(inputs);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Не удалось подготовить установщик: File exists (os error 17)");
    // The failed second run must not clean up a folder it did not create; the first result still
    // owns it.
    EXPECT_TRUE(fs::exists(first->path() / "velorn-daemon.service"));
}

}  // namespace
}  // namespace velorn
