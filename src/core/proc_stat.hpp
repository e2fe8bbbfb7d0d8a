// What a process's stat file in /proc says of its state and its place among
// processes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace borvane {

struct ProcStat {
    char state;
    long ppid;
    long pgrp;
    long session;
};

// Reads the stat file `path`, relative to the open folder `dir` (AT_FDCWD:
// the current one); nothing when the process is gone.
inline std::optional<ProcStat> read_proc_stat(int dir, const char* path) {
    const int fd = ::openat(dir, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    buf[n] = '\0';
    // The command name may hold anything, ')' included: fields follow the last ')'.
    const char* fields = std::strrchr(buf, ')');
    if (!fields) return std::nullopt;
    ProcStat st{};
    if (std::sscanf(fields + 1, " %c %ld %ld %ld", &st.state, &st.ppid, &st.pgrp, &st.session) != 4)
        return std::nullopt;
    return st;
}

}  // namespace borvane
