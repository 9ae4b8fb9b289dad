// measure RESULT PROGRAM [ARG...]: runs PROGRAM with the standard streams it
// was given and writes "<status> <CPU seconds> <peak resident KiB>" to RESULT,
// from the kernel's account of the child (wait4). A child's peak counts the
// pages it shared with its parent when forked, so the tests start the program
// through this small process rather than from their own, larger one.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 2;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    double cpu =
        usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) return 2;
    std::fprintf(out, "%d %.3f %ld\n", code, cpu, usage.ru_maxrss);
    return std::fclose(out) == 0 ? 0 : 2;
}
