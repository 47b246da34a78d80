/*
 * Puts the update check and the download on worker threads and turns each result into one channel
 * item, either a failure or a success message. A download whose worker is refused posts the
 * failure from the calling thread; a refused check posts nothing. init_https runs on the calling
 * thread before the worker exists.
 */
#include "app/update_workers.hpp"

#include "update/download.hpp"
#include "update/https_client.hpp"
#include "update/update_check.hpp"

namespace velorn {

void start_update_check(const Sender<UpdateItem>& update_tx, const UpdateSettings& settings,
                        const WorkerStarter& start_worker) {
    // OpenSSL must outlive any worker the window leaves behind at exit.
    init_https();
    // The captures are copies, since a detached worker can outlive whatever the caller's
    // references point to.
    start_worker([update_tx, settings] {
        auto checked = checked_update(settings);
        if (!checked) {
            update_tx.send(fail(std::move(checked).take_error()));
            return;
        }
        update_tx.send(UpdateMessage(Checked{std::move(*checked)}));
    });
}

void start_update_download(const Sender<UpdateItem>& update_tx, const Update& update,
                           const UpdateSettings& settings, const WorkerStarter& start_worker) {
    init_https();
    const bool started = start_worker([update_tx, update, settings] {
        auto downloaded = download_update(update, settings);
        if (!downloaded) {
            update_tx.send(fail(std::move(downloaded).take_error()));
            return;
        }
        update_tx.send(UpdateMessage(Downloaded{std::move(*downloaded)}));
    });
    if (!started) update_tx.send(fail(worker_start_failure));
}

}  // namespace velorn
