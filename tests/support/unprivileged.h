// Running part of a test as a user whom permission bits bind. Root passes every permission
// check, so a test that needs a folder its process may not write (a read-only program folder)
// becomes an unprivileged user first when it runs as root; otherwise it runs as it is.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// The user and group "nobody".
inline constexpr uid_t kUnprivilegedId = 65534;

// Runs `body` (returning "" when all went well, else what went wrong) in a child process that,
// when the test runs as root, has first become user and group kUnprivilegedId. Returns what
// `body` returned, or a reason when the child could not run it.
template <typename Body>
std::string RunUnprivileged(Body body) {
    int report[2];
    if (pipe(report) != 0) {
        return "no pipe";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        std::string outcome;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 ||
                               setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
                               setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0)) {
            outcome = "cannot become an unprivileged user";
        } else {
            outcome = body();
        }
        (void)!write(report[1], outcome.data(), outcome.size());
        _exit(outcome.empty() ? 0 : 1);
    }
    close(report[1]);
    std::string outcome;
    char buffer[512];
    for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) {
        outcome.append(buffer, static_cast<std::size_t>(got));
    }
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (outcome.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        outcome = "the unprivileged part ended abnormally";
    }
    return outcome;
}

// A command line that runs `argv` as user and group `id` when the test runs as root (through
// setpriv, which then execs the program, keeping its process id), else `argv` itself.
inline std::vector<std::string> Unprivileged(std::vector<std::string> argv,
                                             uid_t uid = kUnprivilegedId) {
    if (geteuid() != 0) {
        return argv;
    }
    const std::string id = std::to_string(uid);
    std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                                        "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// Gives `path` to user and group `uid` when the test runs as root, so that the unprivileged
// part may write there. True when nothing needed doing or it was done.
inline bool HandToUnprivileged(const std::string& path, uid_t uid = kUnprivilegedId) {
    return geteuid() != 0 || chown(path.c_str(), uid, uid) == 0;
}
