// Arbitrary update manifests. The first byte picks what the rest is:
//   even: the reply body as the server would send it, checked whole;
//   odd:  a payload, signed here with the fuzzer's own key, so the input
//         reaches the payload reader, the safety rules and the version gate.
// Every outcome must be a known failure text, or a release that really is
// safe and newer and that writes and reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/manifest.hpp"
#include "update/release_signing.hpp"
#include "update/safety.hpp"
#include "update/update_payload.hpp"

namespace {

using namespace velorn;

const SigningKey& fuzz_key() {
    static const SigningKey key = std::move(new_signing_key().value());
    return key;
}

const UpdateSettings& fuzz_settings() {
    static const UpdateSettings settings = [] {
        UpdateSettings s;
        s.origin = "https://u.test";
        s.mirror = "https://m.test";
        s.public_key_pem = public_key_pem(fuzz_key());
        return s;
    }();
    return settings;
}

bool is_known_failure(const std::string& text) {
    static constexpr std::string_view texts[] = {
        "Нет payload",
        "Некорректный payload",
        "Нет signature",
        "Некорректная подпись",
        "Подпись обновления не подтверждена",
        "Некорректный манифест",
        "Обновление отклонено проверкой безопасности",
        "Некорректная версия",
    };
    for (const auto known : texts) {
        if (text == known) return true;
    }
    return text.starts_with("Манифест обновления: ") && text.find(" at line ") != std::string::npos;
}

bool is_offerable(const Update& update) {
    const auto offered = version(update.version);
    const auto again = update_from_payload(update_payload_json(update));
    return passes_safety_rules(update, fuzz_settings()) && offered &&
           *offered > *version(running_version) && again && *again == update;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string body =
        data[0] % 2 == 0 ? std::string(rest) : signed_manifest_json(fuzz_key(), rest).value();

    const auto checked = checked_manifest(body, fuzz_settings());
    if (!checked) {
        if (!is_known_failure(checked.error())) std::abort();
    } else if (*checked && !is_offerable(**checked)) {
        std::abort();
    }
    return 0;
}
