// velorn-release: makes the update signing key, signs release manifests and
// checks them as the panel will.
#include <array>
#include <iostream>
#include <string>

#include "command_line/command_line.hpp"
#include "commands.hpp"

namespace velorn::release {

namespace {

// Ties a command's name to the function that runs it; the function's result becomes the process
// exit status.
struct Runner {
    std::string_view command;
    int (*run)(const Arguments&);
};

// Each name here must also stand among the commands of release_tool(), spelled the same, since
// main looks up the command that was read by its text.
constexpr std::array<Runner, 3> runners{{{"keygen", keygen}, {"sign", sign}, {"verify", verify}}};

// Describes the command line for the shared reader. The handlers lean on these lists: keygen
// indexes two operands, sign and verify one, and sign dereferences its four required options
// without a check. Dropping an operand or a required entry here would therefore break the handler,
// not just the usage text, which is written by hand and must be changed along with the lists.
cli::Tool release_tool() {
    return {
        .name = "velorn-release",
        .usage =
            "Использование:\n"
            "  velorn-release keygen ЗАКРЫТЫЙ.pem ОТКРЫТЫЙ.pem\n"
            "  velorn-release sign --key ЗАКРЫТЫЙ.pem --version ВЕРСИЯ --url URL\n"
            "                      --min-daemon-version ВЕРСИЯ [--file ИМЯ]\n"
            "                      [--origin ИСТОЧНИК] [--mirror ЗЕРКАЛО] ФАЙЛ_ВЫПУСКА\n"
            "  velorn-release verify [--key ОТКРЫТЫЙ.pem] [--origin ИСТОЧНИК] [--mirror ЗЕРКАЛО]\n"
            "                        МАНИФЕСТ.json\n"
            "  velorn-release -h|--help|--version\n"
            "Ключ подписи обновлений и подписанные манифесты выпусков.\n"
            "\n"
            "Команды:\n"
            "  keygen   новая пара ключей P-256; закрытый ключ доступен только владельцу\n"
            "           и никогда не заменяет существующий файл\n"
            "  sign     вывести подписанный манифест, описывающий ФАЙЛ_ВЫПУСКА\n"
            "           (размер и SHA-256); --file задаёт имя файла в манифесте;\n"
            "           отказывает, называя правило, если панель отклонит выпуск\n"
            "           (с источниками сборки, если не заданы другие)\n"
            "  verify   проверить манифест, как проверит панель: с ключом и источниками\n"
            "           сборки, если не заданы другие; вывести предлагаемый выпуск\n"
            "           строкой JSON, если он новее; при отказе называет правило\n"
            "\n"
            "Параметры:\n"
            "  -h, --help   показать эту справку\n"
            "  --version    без команды: показать версию\n"
            "\n"
            "Код выхода: 0 — успех, 1 — сбой, 2 — ошибка в командной строке.\n",
        .commands = {{.name = "keygen", .operands = {"ЗАКРЫТЫЙ.pem", "ОТКРЫТЫЙ.pem"}},
                     {.name = "sign",
                      .options = {"--key", "--version", "--url", "--min-daemon-version", "--file",
                                  "--origin", "--mirror"},
                      .required = {"--key", "--version", "--url", "--min-daemon-version"},
                      .operands = {"ФАЙЛ_ВЫПУСКА"}},
                     {.name = "verify",
                      .options = {"--key", "--origin", "--mirror"},
                      .operands = {"МАНИФЕСТ.json"}}},
    };
}

}  // namespace

// Returning the status lets a command report and leave in one statement. Standard error keeps the
// message out of standard output, where sign and verify print their JSON.
int failed(const std::string& text) {
    std::cerr << text << '\n';
    return 1;
}

}  // namespace velorn::release

int main(int argc, char** argv) {
    using namespace velorn::release;
    const velorn::cli::Reading reading = velorn::cli::read_command_line(release_tool(), argc, argv);
    // With no arguments there is no command to run, so the reader's status ends the process.
    if (!reading.arguments) return reading.status;
    for (const Runner& runner : runners) {
        // Compares the characters, not pointers: for "sign" the keygen entry is passed over, then
        // sign runs and its 0 or 1 is returned.
        if (runner.command == reading.arguments->command) return runner.run(*reading.arguments);
    }
    return 1;  // the reader knows no other command
}
