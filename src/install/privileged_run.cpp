#include "install/privileged_run.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include "install/agent_run.hpp"
#include "install/components.hpp"
#include "install/process_message.hpp"

namespace velorn {
namespace {

Failure failure_message(const ProcessResult& result) {
    std::string text = clean_process_message(result.err);
    if (text.empty()) text = clean_process_message(result.out);
    if (text.empty()) return fail("Установка службы завершилась неизвестной ошибкой");
    return fail("Установка службы: " + text);
}

}  // namespace

Result<void> installer_outcome(const Result<ProcessResult>& run) {
    if (!run) {
        return fail("Не удалось открыть системную авторизацию: " + run.error() +
                    ". Убедитесь, что pkexec установлен.");
    }
    // Not knowing how the run ended is never taken for success.
    if (run->wait_failure) return fail("Установка службы: " + *run->wait_failure);
    const int status = run->wait_status;
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
            case 0:
                return {};
            // pkexec's own statuses: the dialog was dismissed, or the
            // authorisation refused.
            case 126:
                return fail("Установка отменена в системном окне авторизации");
            case 127:
                return fail(
                    "SteamOS не разрешила установку. Проверьте системный пароль пользователя "
                    "deck.");
        }
    }
    return failure_message(*run);
}

Result<void> run_installer(StagingDir staging, const std::optional<std::string>& appdir) {
    const std::vector<std::string> command{
        "pkexec",
        (staging.path() / installer_name).string(),
        "install",
        "--uid",
        std::to_string(::getuid()),
    };
    Result<ProcessResult> run = [&] {
        // The panel's own agent answers pkexec where the session runs none;
        // it is gone again before the outcome is shown.
        const std::optional<std::filesystem::path> program = agent_path(appdir);
        std::optional<AgentRun> agent =
            program ? start_agent(*program, agent_ready_limit) : std::nullopt;
        return run_captured(command, [&agent](pid_t pkexec) {
            if (agent) agent->tell_pkexec(pkexec);
        });
    }();
    {
        // The installer is done with the staged files once it has ended.
        const StagingDir done = std::move(staging);
    }
    return installer_outcome(run);
}

Result<void> install_service_with(const StagingInputs& inputs) {
    Result<StagingDir> staging = stage_components(inputs);
    if (!staging) return fail(staging.error());
    return run_installer(std::move(*staging), inputs.appdir);
}

}  // namespace velorn
