// A value or the text that explains, to the user, why there is none.
//
// Failures travel as values between threads and modules: nothing in this
// project throws across a module boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velorn {

// A failure text meant for the user, shown unchanged.
struct Failure {
    std::string text;
};

inline Failure fail(std::string text) {
    return Failure{std::move(text)};
}

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.text)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(state_); }
    std::string&& take_error() && { return std::get<1>(std::move(state_)); }

  private:
    std::variant<T, std::string> state_;
};

// Success without a value, or the failure text. Held as Result<T> holds its
// value, so that error() on a success is the same checked access (it throws
// std::bad_variant_access), never a read of a text that is not there.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.text)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return std::get<1>(state_); }
    std::string&& take_error() && { return std::get<1>(std::move(state_)); }

  private:
    std::variant<std::monostate, std::string> state_;
};

}  // namespace velorn
