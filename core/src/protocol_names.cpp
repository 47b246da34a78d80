#include "velorn/protocol.hpp"

namespace velorn {

std::string_view access_display_name(AccessState access) {
    switch (access) {
        case AccessState::new_:
            return "New";
        case AccessState::awaiting:
            return "Awaiting";
        case AccessState::active:
            return "Active";
        case AccessState::revoked:
            return "Revoked";
        case AccessState::deleted:
            return "Deleted";
    }
    return "New";
}

std::string_view access_wire_name(AccessState access) {
    switch (access) {
        case AccessState::new_:
            return "new";
        case AccessState::awaiting:
            return "awaiting";
        case AccessState::active:
            return "active";
        case AccessState::revoked:
            return "revoked";
        case AccessState::deleted:
            return "deleted";
    }
    return "new";
}

std::string_view action_wire_name(Action action) {
    switch (action) {
        case Action::status:
            return "status";
        case Action::catalog:
            return "catalog";
        case Action::request_access:
            return "request_access";
        case Action::select:
            return "select";
        case Action::connect:
            return "connect";
        case Action::disconnect:
            return "disconnect";
    }
    return "status";
}

}  // namespace velorn
