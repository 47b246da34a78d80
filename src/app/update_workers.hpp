// The detached workers of the self-update: one check per start, one
// download per click. Each posts exactly one item on the update channel.
#pragma once

#include "app/app.hpp"
#include "update/update_settings.hpp"

namespace velorn {

// Starts the once-per-run check. When no thread can be started the window
// simply goes on without an update offer.
void start_update_check(const Sender<UpdateItem>& update_tx, const UpdateSettings& settings,
                        const WorkerStarter& start_worker);

// Starts one download of `update`; when no thread can be started the failure
// is posted on the channel so the progress text does not stay.
void start_update_download(const Sender<UpdateItem>& update_tx, const Update& update,
                           const UpdateSettings& settings, const WorkerStarter& start_worker);

}  // namespace velorn
