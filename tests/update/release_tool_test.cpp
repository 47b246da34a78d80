/*
 * Runs the velorn-release program as a child process and checks its exit status, standard output
 * and standard error. The ReleaseTool fixture gives each test its own key pair and release file;
 * sign gets a manifest on standard output, signed_manifest stores it, and verified hands the
 * stored file back to the tool with a chosen public key. Faults in a release or a file are
 * expected to end with status 1. Faults in the command line end with status 2 and are tested by a
 * separate suite that needs no files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "install/process_run.hpp"
#include "support/test_support.hpp"
#include "update/safety.hpp"
#include "update/update.hpp"

namespace velorn {
namespace {

// `status` is the exit code, or -1 where there is none: the program could not be run, or it did
// not exit normally. No test expects -1, so both cases show up as failures.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// `words` is taken by value because the program's path is inserted at its front; callers pass only
// what follows the program name.
ToolRun release_tool(std::vector<std::string> words) {
    words.insert(words.begin(), (test::bin_dir() / "velorn-release").string());
    const auto run = run_captured(words);
    // A run that never happened has no output, so the reason goes into `err`, which most checks
    // print beside an unexpected status.
    if (!run) return {-1, "", run.error()};
    // WEXITSTATUS has a meaning only after a normal exit. Without the WIFEXITED test, a child
    // killed by a signal could be read as one that returned 0.
    const int status = WIFEXITED(run->wait_status) ? WEXITSTATUS(run->wait_status) : -1;
    return {status, run->out, run->err};
}

// A key pair and a release file of the smallest accepted size.
class ReleaseTool : public testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so a broken keygen is reported once,
    // as itself, and not as a string of missing files.
    void SetUp() override {
        const ToolRun made = release_tool({"keygen", path("signing.key"), path("signing.pub")});
        ASSERT_EQ(made.status, 0) << made.err;
        // The content is fixed because the expected manifest in SignsWhatVerifyPrintsBack holds
        // its size and digest; changing it here means changing both there.
        test::write_file(release, std::string(1'000'000, '\0'));
    }

    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    // Runs sign on the release as `version` for the test's origin; extra
    // words go before the release file.
    ToolRun sign(const std::string& version, std::vector<std::string> extra = {},
                 const std::string& release_url = "") {
        // Options on either side of the command, in both forms.
        std::vector<std::string> words = {"--version",
                                          version,
                                          "sign",
                                          "--key",
                                          path("signing.key"),
                                          "--url=" + (release_url.empty() ? url : release_url),
                                          "--min-daemon-version",
                                          "0.1.0",
                                          "--origin",
                                          origin,
                                          "--mirror",
                                          mirror};
        // The extra words must precede the release path, so that an option such as --file is
        // followed by its own value and the path stays the last word.
        words.insert(words.end(), extra.begin(), extra.end());
        words.push_back(release);
        return release_tool(words);
    }

    // Signs the release as `version` and stores the manifest.
    std::string signed_manifest(const std::string& version, std::vector<std::string> extra = {},
                                const std::string& release_url = "") {
        // EXPECT is used because ASSERT cannot return from a function that has a result. After a
        // failed signing the helper still writes what was printed and returns the path, so later
        // checks may fail as well.
        const ToolRun signed_run = sign(version, extra, release_url);
        EXPECT_EQ(signed_run.status, 0) << signed_run.err;
        const std::string manifest = path("latest-" + version + ".json");
        test::write_file(manifest, signed_run.out);
        return manifest;
    }

    // The origin is passed explicitly because the tool otherwise uses the one it was built with.
    // The key is a parameter so that a test can verify with the wrong one.
    ToolRun verified(const std::string& manifest, const std::string& key_path) {
        return release_tool({"--key", key_path, "verify", "--origin=" + origin, manifest});
    }

    // Members are initialised in the order they are declared: `release` calls path(), which reads
    // `dir`, and `url` is built from `origin`. Moving either above what it uses would read an
    // object not yet constructed.
    test::TempDir dir;
    const std::string origin = "https://updates.example.test";
    const std::string mirror = "https://mirror.example.test";
    const std::string release = path("Velorn-Linux-0.2.0-x86_64.AppImage");
    const std::string url = origin + "/updates/linux/Velorn-Linux-0.2.0-x86_64.AppImage";
};

TEST_F(ReleaseTool, SignsWhatVerifyPrintsBack) {
    struct stat key_stat {};
    ASSERT_EQ(::stat(path("signing.key").c_str(), &key_stat), 0);
    // The mask drops the file type bits that st_mode also carries. What remains must be exactly
    // 0600, read and write for the owner alone.
    EXPECT_EQ(key_stat.st_mode & 0777, 0600u);

    const ToolRun run = verified(signed_manifest("0.2.0"), path("signing.pub"));

    EXPECT_EQ(run.status, 0) << run.err;
    // The comparison is exact, so it also fixes the order of the keys, the absence of spaces and
    // the single line break at the end. No --file was given, so «file» here comes from the
    // release's own name.
    EXPECT_EQ(run.out,
              R"({"version":"0.2.0","architecture":"x86_64",)"
              R"("file":"Velorn-Linux-0.2.0-x86_64.AppImage","url":")" +
                  url +
                  R"(","size":1000000,)"
                  R"("sha256":"d29751f2649b32ff572b5e0a9f541ea660a50f94ff0beedfb0b692b924cc8025",)"
                  R"("min_daemon_version":"0.1.0"})"
                  "\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(ReleaseTool, FileNameCanBeGiven) {
    // The name and the end of the URL change together, because sign refuses a «file» that differs
    // from the last part of «url». The release on disk keeps its 0.2.0 name.
    const ToolRun run =
        verified(signed_manifest("0.3.0", {"--file", "Velorn-Linux-x86_64.AppImage"},
                                 origin + "/updates/linux/Velorn-Linux-x86_64.AppImage"),
                 path("signing.pub"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(R"("file":"Velorn-Linux-x86_64.AppImage")"), std::string::npos)
        << run.out;
}

TEST_F(ReleaseTool, VerifyReportsLikeThePanel) {
    const std::string manifest = signed_manifest("0.2.0");
    ASSERT_EQ(release_tool({"keygen", path("other.key"), path("other.pub")}).status, 0);

    // A manifest for the version already running is no error: the status is 0 and both streams
    // stay empty, so only the missing output tells it from a newer release.
    const ToolRun same_version =
        verified(signed_manifest(std::string(running_version)), path("signing.pub"));
    EXPECT_EQ(same_version.status, 0);
    EXPECT_EQ(same_version.out, "");
    EXPECT_EQ(same_version.err, "");

    // The manifest is intact and the key well formed, but it belongs to another pair, so the
    // refusal comes from the signature alone.
    const ToolRun other_key = verified(manifest, path("other.pub"));
    EXPECT_EQ(other_key.status, 1);
    EXPECT_EQ(other_key.out, "");
    EXPECT_EQ(other_key.err, "Подпись обновления не подтверждена\n");

    // The build's own origin is not the one the release was signed for.
    const ToolRun other_origin = release_tool({"verify", "--key", path("signing.pub"), manifest});
    EXPECT_EQ(other_origin.status, 1);
    // Only the start is compared, up to the opening quote, because the text after it names the
    // build's own origin, which this test does not know.
    EXPECT_TRUE(other_origin.err.starts_with(
        "Обновление отклонено проверкой безопасности\nПравило: «url» должен начинаться с «"))
        << other_origin.err;

    const ToolRun no_manifest = verified(path("absent.json"), path("signing.pub"));
    EXPECT_EQ(no_manifest.status, 1);
    EXPECT_EQ(no_manifest.err, path("absent.json") + ": No such file or directory (os error 2)\n");
}

// What sign refuses is exactly what the panel would: it fails, names the
// rule, and writes no manifest.
TEST_F(ReleaseTool, SignRefusesWhatThePanelWouldAndNamesTheRule) {
    struct Case {
        const char* name;
        std::string version;
        std::vector<std::string> extra;
        std::string url;
        std::string rule;
    };
    const std::string prefix = origin + "/updates/linux/";
    const std::vector<Case> cases = {
        {"FileName",
         "0.2.0",
         {"--file", "velorn-0.2.0.AppImage"},
         prefix + "velorn-0.2.0.AppImage",
         "«file» должно начинаться с «Velorn-Linux-» и оканчиваться на «-x86_64.AppImage»"},
        {"FileWithSlash",
         "0.2.0",
         {"--file", "Velorn-Linux-a/b-x86_64.AppImage"},
         prefix + "Velorn-Linux-a/b-x86_64.AppImage",
         "«file» — одно имя файла, без «/» и управляющих символов"},
        {"PlainHttp",
         "0.2.0",
         {},
         "http://updates.example.test/updates/linux/Velorn-Linux-0.2.0-x86_64.AppImage",
         "«url» должен быть адресом https:, а не http:"},
        {"OtherHost",
         "0.2.0",
         {},
         "https://evil.example.test/updates/linux/Velorn-Linux-0.2.0-x86_64.AppImage",
         "«url» должен начинаться с «" + prefix + "» или «" + mirror + "/updates/linux/»"},
        {"Version", "1.2", {}, "", version_syntax_rule},
        {"FileNotTheUrlsLastSegment",
         "0.2.0",
         {},
         prefix + "latest.AppImage",
         "«file» должно совпадать с последней частью «url»"},
    };
    // EXPECT lets the remaining rows run after one fails, and the row's name marks which it was.
    // The rows can share one release file because none of them changes it; an empty `url` makes
    // sign use the fixture's.
    for (const Case& c : cases) {
        const ToolRun run = sign(c.version, c.extra, c.url);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, "Панель отклонит этот выпуск: " + c.rule + "\n") << c.name;
    }

    // One byte below the lower bound of 1000000. This comes after the table because it replaces
    // the release that the rows above sign.
    test::write_file(release, std::string(999'999, '\0'));
    EXPECT_EQ(sign("0.2.0").err,
              "Панель отклонит этот выпуск: «size» должен быть от 1000000 до 250000000 байт\n");
}

TEST_F(ReleaseTool, KeygenNeverReplacesAPrivateKey) {
    const std::string before = test::read_file(path("signing.key"));
    // SetUp has already created signing.key, so this second call meets an existing file. Only the
    // public path is new, which leaves the private one as the cause of the failure.
    const ToolRun again = release_tool({"keygen", path("signing.key"), path("new.pub")});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, path("signing.key") + ": File exists (os error 17)\n");
    // The status alone would not show that the old key survived; a tool that truncated the file
    // before failing would be caught here.
    EXPECT_EQ(test::read_file(path("signing.key")), before);
}

struct UsageCase {
    const char* name;
    std::vector<std::string> words;
    std::string error;  // the first line on standard error
};

class ReleaseToolUsage : public testing::TestWithParam<UsageCase> {};

// Nothing may reach standard output, so a script that redirects it into a manifest gets an empty
// file and not a usage text.
TEST_P(ReleaseToolUsage, NamesTheFaultAndExitsWithStatusTwo) {
    const ToolRun run = release_tool(GetParam().words);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    // If there is no line break, find returns npos and substr takes the whole text, so a message
    // of one line is compared as well.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "velorn-release: " + GetParam().error);
    EXPECT_NE(run.err.find("velorn-release sign --key"), std::string::npos) << run.err;
}

// Faults in the words come before the release rules: SignWithoutKey passes the URL «u», which is
// no https address, yet the missing key is what gets reported. OptionTwice mixes `--key a` with
// `--key=b` to show that both forms count as the same option.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseToolUsage,
    testing::Values(
        UsageCase{"NoCommand", {}, "не задана команда"},
        UsageCase{"UnknownCommand", {"publish", "a"}, "неизвестная команда «publish»"},
        UsageCase{"KeygenOnePath", {"keygen", "a"}, "не задан аргумент ОТКРЫТЫЙ.pem"},
        UsageCase{"SignWithoutKey",
                  {"sign", "--version", "1.0.0", "--url", "u", "--min-daemon-version", "1", "f"},
                  "не задан параметр «--key»"},
        UsageCase{
            "SignWithoutFile",
            {"--key=k", "--version", "1.0.0", "sign", "--url", "u", "--min-daemon-version", "1"},
            "не задан аргумент ФАЙЛ_ВЫПУСКА"},
        UsageCase{"OptionWithoutValue",
                  {"verify", "m.json", "--key"},
                  "у параметра «--key» нет значения"},
        UsageCase{"OptionTwice",
                  {"verify", "--key", "a", "--key=b", "m.json"},
                  "параметр «--key» задан дважды"},
        UsageCase{
            "UnknownOption", {"verify", "--host", "h", "m.json"}, "неизвестный параметр «--host»"},
        UsageCase{"OptionOfAnotherCommand",
                  {"verify", "--url", "h", "m.json"},
                  "у команды «verify» нет параметра «--url»"},
        UsageCase{"TwoManifests", {"verify", "a.json", "b.json"}, "лишний аргумент «b.json»"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velorn
