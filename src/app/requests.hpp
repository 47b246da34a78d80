// Starting exchanges with the service from the window's thread.
#pragma once

#include "app/app.hpp"

namespace velorn {

// A user action: dropped while another user action is in flight.
void send(App& app, Request request);
// A poll: dropped while any request is in flight.
void send_background(App& app, Request request);

}  // namespace velorn
