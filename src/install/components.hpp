// The service's components as the AppImage ships them, in the order they
// are staged, with the permission bits each staged copy gets.
#pragma once

#include <sys/types.h>

#include <array>
#include <string_view>

namespace velorn {

struct Component {
    std::string_view name;
    mode_t mode;
};

inline constexpr std::string_view installer_name = "velorn-install";

inline constexpr std::array<Component, 6> service_components{{
    {installer_name, 0700},
    {"velorn-daemon", 0700},
    {"amneziawg-go", 0700},
    {"awg", 0700},
    {"xray", 0700},
    {"velorn-daemon.service", 0600},
}};

// Where the components lie below the AppImage's mount folder.
inline constexpr std::string_view library_folder = "usr/lib/velorn";

}  // namespace velorn
