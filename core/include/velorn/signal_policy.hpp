// The signal policy of the panel and of its polkit agent, the two modes of
// one program, and of every child they start.
#pragma once

#include <spawn.h>

namespace velorn {

// Called first thing at start, in either mode. Puts back what waiting for a
// child relies on, whatever the parent left: an ignored SIGCHLD (it survives
// exec) makes the system reap children itself, so that every wait fails; a
// blocked signal stays blocked in every thread. Then ignores SIGPIPE: a
// write to a peer that has gone fails with an error the caller reports,
// instead of ending the program.
void take_program_signals();

// A request to end from outside (logging out, a terminal's Ctrl+C, kill):
// SIGTERM, SIGINT and SIGHUP call `on_stop`, which may only touch lock-free
// atomics. A signal ignored when we were started stays ignored, as with
// nohup or a shell's background job.
void end_on_stop_signals(void (*on_stop)(int));

// What every child gets: each signal at its default and none blocked, so
// that it ignores nothing we ignore (SIGPIPE, or a SIGTERM ignored by
// whoever started us) and blocks nothing we block.
void give_child_default_signals(posix_spawnattr_t& attributes);

}  // namespace velorn
