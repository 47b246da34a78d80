#include "install/install_fixture.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "install/components.hpp"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;

// Sources with assorted permission bits, none of them what staging sets, and
// one component larger than a read buffer.
constexpr mode_t source_modes[] = {0755, 0644, 0775, 0444, 0750, 0664};

// The name is part of the content, so two components swapped by mistake differ.
std::string contents_of(std::string_view name) {
    std::string text = "component " + std::string(name) + "\n";
    if (name == "velorn-daemon") {
        // Running numbers do not repeat in blocks, so a lost or reordered chunk changes the text.
        for (int i = 0; text.size() < 200'000; ++i) text += std::to_string(i) + ",";
    }
    return text;
}

void write_script(const fs::path& path, const std::string& body) {
    // Tests may narrow PATH to bin() alone; the script sets its own so that it still finds the
    // system's tools.
    write_file(path, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body + "\n");
    fs::permissions(path, fs::perms(0755));
}

}  // namespace

FakeAppImage::FakeAppImage() {
    fs::create_directories(library());
    fs::create_directories(tmp());
    fs::create_directories(bin());
    for (std::size_t i = 0; i < service_components.size(); ++i) {
        const fs::path source = library() / service_components[i].name;
        write_file(source, contents_of(service_components[i].name));
        fs::permissions(source, fs::perms(source_modes[i]));
    }
    set_installer("exit 0");
}

StagingInputs FakeAppImage::inputs() const {
    StagingInputs inputs = process_staging_inputs();
    inputs.appdir = appdir().string();
    inputs.tmpdir = tmp().string();
    return inputs;
}

void FakeAppImage::set_installer(const std::string& body) const {
    write_script(library() / installer_name, body);
}

void FakeAppImage::set_agent(const std::string& body) const {
    fs::create_directories(agent().parent_path());
    write_script(agent(), body);
}

void FakeAppImage::add_program(const std::string& name, const std::string& body) const {
    write_script(bin() / name, body);
}

std::vector<std::string> FakeAppImage::leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp())) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied, because setenv() may invalidate the pointer. No value means the variable was unset,
    // which the destructor restores by unsetting it.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_, old_->c_str(), 1);
    } else {
        ::unsetenv(name_);
    }
}

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    // lstat() gives a link's own mode. A failure reads as 0.
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

}  // namespace velorn::test
