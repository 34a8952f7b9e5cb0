/*
 * Whole-process wall time of short programs, interleaved:
 *
 *   coldstart ROUNDS SEED -- NAME PROGRAM ARG... -- NAME PROGRAM ARG... ...
 *
 * One untimed round first (it fills the page cache), then ROUNDS rounds; each
 * round starts every program once, in an order shuffled per round, and waits
 * for it. Prints one line per timed run:
 * "NAME<TAB>ROUND<TAB>WALL_NS<TAB>CPU_NS<TAB>ANSWER", CPU_NS being the user
 * and system time of the process and its threads, ANSWER the first line the
 * program printed. A program that fails, or
 * prints nothing, stops the whole measurement.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_PROGRAMS 16

extern char **environ;

struct program {
    const char *name;
    char **argv;
};

static uint64_t nowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

static uint64_t timevalNs(struct timeval t) {
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_usec * 1000u;
}

/*
 * Runs the program to its end with its standard output in a pipe; the wall
 * time, or 0 on failure, and in *cpuNs its user and system time.
 */
static uint64_t runOnce(const struct program *p, char *answer, size_t answerSize, uint64_t *cpuNs) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        perror("pipe2");
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    uint64_t start = nowNs();
    pid_t pid;
    int spawned = posix_spawn(&pid, p->argv[0], &actions, NULL, p->argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        fprintf(stderr, "coldstart: %s: cannot start %s: %s\n", p->name, p->argv[0], strerror(spawned));
        close(out[0]);
        return 0;
    }
    size_t used = 0;
    char buffer[4096];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            perror("read");
            break;
        }
        size_t room = answerSize - 1 - used;
        size_t keep = (size_t)got < room ? (size_t)got : room;
        memcpy(answer + used, buffer, keep);
        used += keep;
    }
    int status;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    uint64_t spent = nowNs() - start;
    close(out[0]);
    *cpuNs = timevalNs(usage.ru_utime) + timevalNs(usage.ru_stime);
    answer[used] = '\0';
    answer[strcspn(answer, "\n")] = '\0';
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer[0] == '\0') {
        fprintf(stderr, "coldstart: %s failed (status %d, printed \"%s\")\n", p->name, status, answer);
        return 0;
    }
    return spent;
}

static void shuffle(int *order, int count, unsigned *seed) {
    for (int i = count - 1; i > 0; --i) {
        int j = rand_r(seed) % (i + 1);
        int swap = order[i];
        order[i] = order[j];
        order[j] = swap;
    }
}

int main(int argc, char **argv) {
    if (argc < 5 || strcmp(argv[3], "--") != 0) {
        fprintf(stderr, "usage: %s ROUNDS SEED -- NAME PROGRAM ARG... [-- NAME PROGRAM ARG...]...\n", argv[0]);
        return 2;
    }
    int rounds = atoi(argv[1]);
    unsigned seed = (unsigned)strtoul(argv[2], NULL, 10);
    struct program programs[MAX_PROGRAMS];
    int count = 0;
    for (int i = 3; i < argc;) {
        /* argv[i] is "--": it ends the argv before it; NAME and the program's own argv follow. */
        argv[i] = NULL;
        if (i + 2 >= argc || count == MAX_PROGRAMS) {
            fprintf(stderr, "coldstart: each \"--\" needs a name and a program (at most %d)\n", MAX_PROGRAMS);
            return 2;
        }
        programs[count].name = argv[i + 1];
        programs[count].argv = &argv[i + 2];
        ++count;
        for (i += 2; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        }
    }
    int order[MAX_PROGRAMS];
    for (int i = 0; i < count; ++i) {
        order[i] = i;
    }
    char answer[256];
    for (int round = -1; round < rounds; ++round) {
        shuffle(order, count, &seed);
        for (int k = 0; k < count; ++k) {
            const struct program *p = &programs[order[k]];
            uint64_t cpu;
            uint64_t spent = runOnce(p, answer, sizeof answer, &cpu);
            if (spent == 0) {
                return 1;
            }
            if (round >= 0) {
                printf("%s\t%d\t%llu\t%llu\t%s\n", p->name, round, (unsigned long long)spent,
                       (unsigned long long)cpu, answer);
            }
        }
        fflush(stdout);
    }
    return 0;
}
