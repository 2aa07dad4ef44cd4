#include "fileio/interrupt_cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace plux::interrupts {

namespace {

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Enough for the temporary file, the restored image's temporary file and the
// parts of a file spread over many disks (167 parts were seen on small media).
constexpr int kSlots = 512;
constexpr std::size_t kPathRoom = 4096;

struct Slot {
    std::atomic<bool> used{false};
    char path[kPathRoom];
};

Slot slots[kSlots];
// Library callers may write files on several threads at once: changes to
// the registry take turns. The handler never takes the lock; it runs on the
// main thread, where changes are made with the signals held back.
std::mutex changes;
std::atomic<bool> installed{false};
pthread_t mainThread;

std::atomic<bool> terminalRaw{false};
int terminalFd = -1;
termios terminalSaved;

sigset_t handledSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kHandledSignals) sigaddset(&set, sig);
    return set;
}

extern "C" void onSignal(int sig) {
    // The main thread does the work: the registry is changed only there, with
    // these signals held, so it is whole whenever the handler runs there. The
    // encoder's worker threads pass a signal on to it.
    if (!pthread_equal(pthread_self(), mainThread)) {
        pthread_kill(mainThread, sig);
        return;
    }
    for (Slot& slot : slots)
        if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
    if (terminalRaw.load(std::memory_order_acquire)) ::tcsetattr(terminalFd, TCSANOW, &terminalSaved);
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);  // only if the default action did not end the process
}

}  // namespace

void install() {
    mainThread = pthread_self();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    action.sa_mask = handledSet();  // one handler at a time
    for (int sig : kHandledSignals) {
        struct sigaction before;
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &action, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);
    installed.store(true);
}

// Nothing is tracked without the handlers: the library, whose callers keep
// their own signals, shares no registry between its calls.
void trackFile(const std::string& path) {
    if (!installed.load() || path.size() >= kPathRoom) return;  // no such path can be created here anyway
    SignalsHeld hold;
    const std::lock_guard<std::mutex> turn(changes);
    for (Slot& slot : slots) {
        if (slot.used.load(std::memory_order_relaxed)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.used.store(true, std::memory_order_release);
        return;
    }
}

void forgetFile(const std::string& path) {
    if (!installed.load()) return;
    SignalsHeld hold;
    const std::lock_guard<std::mutex> turn(changes);
    for (Slot& slot : slots)
        if (slot.used.load(std::memory_order_relaxed) && path == slot.path)
            slot.used.store(false, std::memory_order_release);
}

int trackedCount() {
    const std::lock_guard<std::mutex> turn(changes);
    int count = 0;
    for (const Slot& slot : slots) count += slot.used.load() ? 1 : 0;
    return count;
}

void noteRawTerminal(int fd, const termios& saved) {
    SignalsHeld hold;
    terminalFd = fd;
    terminalSaved = saved;
    terminalRaw.store(true, std::memory_order_release);
}

void clearRawTerminal() { terminalRaw.store(false, std::memory_order_release); }

SignalsHeld::SignalsHeld() : held(installed.load()) {
    if (!held) return;
    const sigset_t set = handledSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &before);
}

SignalsHeld::~SignalsHeld() {
    if (held) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace plux::interrupts
