// What an interrupted run takes back. SIGINT, SIGTERM and SIGHUP end plux
// through a handler that removes the run's temporary files and finished
// volume parts, puts the terminal back if a prompt had it in raw mode, and
// then ends the process by the same signal (a shell shows 128 + signal).
// SIGPIPE is ignored: messages are best effort, and a closed standard output
// never stops a run.
//
// The registry lives in fixed storage that the handler reads without
// locks; the handler itself only calls unlink, tcsetattr and the signal
// functions, all safe in a handler. Changes to the registry are made with
// the signals held back, so the handler never sees a half-written entry.
#pragma once

#include <signal.h>

#include <string>

struct termios;

namespace plux::interrupts {

// Installs the handlers; called once by main, before any thread is started.
void install();

// A file that is the run's own until it is done with it: removed if a
// signal ends the run. Forgetting an unknown path does nothing.
void trackFile(const std::string& path);
void forgetFile(const std::string& path);
// How many files are tracked now (for tests).
int trackedCount();

// While a prompt reads keys in raw mode: the terminal and its settings to put back.
void noteRawTerminal(int fd, const termios& saved);
void clearRawTerminal();

// Holds the handled signals back for its lifetime, on this thread; one
// arriving meanwhile is handled when it ends. For the short steps that
// create or rename a tracked file, so that no file exists untracked.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    bool held;
    sigset_t before;  // restored at the end, so holds may nest
};

}  // namespace plux::interrupts
