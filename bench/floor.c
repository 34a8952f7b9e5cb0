/*
 * The floor: the system calls that each library entry makes, made straight
 * from C with nothing around them. Driven by the Java harness over a pipe so
 * that its rounds interleave with the JVM's:
 *
 *   floor FIXTURE_DIR
 *   stdin "c NS"       -> warm up, and size every batch to about NS nanoseconds
 *   stdin "b OP [CPU]" -> one timed batch of OP (on that CPU), "ns_per_call cpu_ns_per_call", then "."
 *   stdin "t OP N MS"  -> OP from N threads for MS milliseconds, "calls_per_second
 *                         calls_per_cpu_second", then "."
 *   stdin "q"          -> exit
 *
 * The fixture directory holds "dir/" (a plain directory), "link" (a
 * symbolic link), "file", "made/" (where links are made and removed) and,
 * for the threads, "t<i>/dir/" and "t<i>/file".
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#define MAX_THREADS 64

/* The library binds lstat to __lxstat (the "lstat" system call); so does the floor. */
#if defined(__GLIBC__) && defined(__x86_64__)
extern int __lxstat(int version, const char *path, struct stat *status);
__asm__(".symver __lxstat,__lxstat@GLIBC_2.2.5");
#define lstat(path, status) __lxstat(1, (path), (status))
#endif

struct paths {
    char dir[PATH_MAX];
    char dirParent[PATH_MAX];
    char link[PATH_MAX];
    char file[PATH_MAX];
    char made[PATH_MAX];
    char target[PATH_MAX];
};

static struct paths shared;
static struct paths perThread[MAX_THREADS];
static mode_t mask;
static volatile uint64_t sink;

static void fail(const char *what) {
    perror(what);
    exit(1);
}

static void pathsFor(struct paths *p, const char *root) {
    snprintf(p->dir, sizeof p->dir, "%s/dir", root);
    snprintf(p->dirParent, sizeof p->dirParent, "%s/dir/..", root);
    snprintf(p->link, sizeof p->link, "%s/link", root);
    snprintf(p->file, sizeof p->file, "%s/file", root);
    snprintf(p->made, sizeof p->made, "%s/made/floor-link", root);
    snprintf(p->target, sizeof p->target, "some/relative/target");
}

static uint64_t nowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

static uint64_t threadCpuNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

/* Each operation: the calls of one library entry, answering something to consume. */

static uint64_t linkType(const struct paths *p) {
    struct stat self, parent;
    if (lstat(p->dir, &self) != 0 || lstat(p->dirParent, &parent) != 0) {
        fail("lstat");
    }
    return (uint64_t)(self.st_dev != parent.st_dev || self.st_ino == parent.st_ino);
}

static uint64_t linkTarget(const struct paths *p) {
    struct stat status;
    char target[PATH_MAX];
    if (lstat(p->link, &status) != 0 || !S_ISLNK(status.st_mode)) {
        fail("lstat link");
    }
    ssize_t length = readlink(p->link, target, sizeof target);
    if (length < 0) {
        fail("readlink");
    }
    return (uint64_t)length + (uint8_t)target[0];
}

static uint64_t freeSpace(const struct paths *p) {
    struct statvfs fs;
    if (statvfs(p->dir, &fs) != 0) {
        fail("statvfs");
    }
    return fs.f_bavail * fs.f_frsize;
}

static uint64_t administrator(const struct paths *p) {
    (void)p;
    return geteuid() == 0;
}

static uint64_t makeSymlink(const struct paths *p) {
    if (symlink(p->target, p->made) != 0 || unlink(p->made) != 0) {
        fail("symlink/unlink");
    }
    return 1;
}

static uint64_t umaskFromProc(const struct paths *p) {
    (void)p;
    char text[256];
    int fd = open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("open status");
    }
    ssize_t length = read(fd, text, sizeof text);
    close(fd);
    if (length <= 0) {
        fail("read status");
    }
    return (uint64_t)length + (uint8_t)text[length / 2];
}

static uint64_t umaskTwice(const struct paths *p) {
    (void)p;
    mode_t old = umask(0);
    umask(old);
    return old;
}

static uint64_t setMask(const struct paths *p) {
    (void)p;
    return umask(mask);
}

static uint64_t groupOf(gid_t gid) {
    struct group record;
    struct group *found = NULL;
    char buffer[16768];
    getgrgid_r(gid, &record, buffer, sizeof buffer, &found);
    return found != NULL ? (uint64_t)(uint8_t)found->gr_name[0] : 0;
}

static uint64_t fileGroup(const struct paths *p) {
    struct stat status;
    if (lstat(p->file, &status) != 0) {
        fail("lstat file");
    }
    return groupOf(status.st_gid);
}

static uint64_t effectiveGroup(const struct paths *p) {
    (void)p;
    return groupOf(getgid());
}

struct operation {
    const char *name;
    uint64_t (*run)(const struct paths *);
    long batch;
};

/* Names match the harness's method names; "getUmask.twoCalls" is the window-open reading. */
static struct operation operations[] = {
    {"nativeGetLinkType", linkType, 0},
    {"nativeGetLinkTarget", linkTarget, 0},
    {"nativeGetFreeSpace", freeSpace, 0},
    {"isAdministrator", administrator, 0},
    {"createSymlink", makeSymlink, 0},
    {"getUmask", umaskFromProc, 0},
    {"getUmask.twoCalls", umaskTwice, 0},
    {"setUmask", setMask, 0},
    {"getFileGroup", fileGroup, 0},
    {"getEffectiveGroup", effectiveGroup, 0},
};
#define OPERATION_COUNT (sizeof operations / sizeof operations[0])

static cpu_set_t allowed;

/* Runs on that CPU only (the one the harness's thread last ran on), or, for -1, anywhere allowed. */
static void runOn(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    if (cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    } else {
        sched_setaffinity(0, sizeof allowed, &allowed);
    }
}

static const struct operation *find(const char *name) {
    for (size_t i = 0; i < OPERATION_COUNT; ++i) {
        if (strcmp(operations[i].name, name) == 0) {
            return &operations[i];
        }
    }
    return NULL;
}

static uint64_t runBatch(const struct operation *op, const struct paths *p, long count) {
    uint64_t sum = 0;
    for (long i = 0; i < count; ++i) {
        sum += op->run(p);
    }
    return sum;
}

/* Sizes each batch to about batchNs, after a warm-up. */
static void calibrate(uint64_t batchNs) {
    for (size_t i = 0; i < OPERATION_COUNT; ++i) {
        struct operation *op = &operations[i];
        long count = 16;
        for (;;) {
            uint64_t start = nowNs();
            sink += runBatch(op, &shared, count);
            uint64_t spent = nowNs() - start;
            if (spent >= batchNs / 4 || count >= (1L << 26)) {
                double perCall = (double)spent / (double)count;
                op->batch = (long)((double)batchNs / perCall) + 1;
                break;
            }
            count *= 4;
        }
    }
}

struct worker {
    pthread_t thread;
    const struct operation *op;
    const struct paths *paths;
    pthread_barrier_t *start;
    volatile int *stop;
    uint64_t calls;
    uint64_t cpuNs;
};


static void *work(void *argument) {
    struct worker *w = argument;
    pthread_barrier_wait(w->start);
    uint64_t cpuStart = threadCpuNs();
    uint64_t calls = 0, sum = 0;
    while (!*w->stop) {
        for (int i = 0; i < 64; ++i) {
            sum += w->op->run(w->paths);
        }
        calls += 64;
    }
    w->cpuNs = threadCpuNs() - cpuStart;
    w->calls = calls;
    sink += sum;
    return NULL;
}

/* Calls per second, and per CPU-second of the threads (in *perCpuSecond). */
static double scale(const struct operation *op, int threads, long ms, double *perCpuSecond) {
    struct worker workers[MAX_THREADS];
    pthread_barrier_t start;
    volatile int stop = 0;
    pthread_barrier_init(&start, NULL, (unsigned)threads + 1);
    for (int i = 0; i < threads; ++i) {
        workers[i] = (struct worker){.op = op, .paths = &perThread[i], .start = &start, .stop = &stop};
        if (pthread_create(&workers[i].thread, NULL, work, &workers[i]) != 0) {
            fail("pthread_create");
        }
    }
    pthread_barrier_wait(&start);
    uint64_t begin = nowNs();
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
    stop = 1;
    uint64_t total = 0, cpu = 0;
    for (int i = 0; i < threads; ++i) {
        pthread_join(workers[i].thread, NULL);
        total += workers[i].calls;
        cpu += workers[i].cpuNs;
    }
    *perCpuSecond = (double)total * 1e9 / (double)(cpu > 0 ? cpu : 1);
    uint64_t spent = nowNs() - begin;
    pthread_barrier_destroy(&start);
    return (double)total * 1e9 / (double)spent;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FIXTURE_DIR\n", argv[0]);
        return 2;
    }
    pathsFor(&shared, argv[1]);
    for (int i = 0; i < MAX_THREADS; ++i) {
        char root[PATH_MAX];
        snprintf(root, sizeof root, "%s/t%d", argv[1], i);
        pathsFor(&perThread[i], root);
    }
    mask = umask(0);
    umask(mask);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        fail("sched_getaffinity");
    }

    char line[256];
    int calibrated = 0;
    while (fgets(line, sizeof line, stdin) != NULL) {
        if (line[0] == 'q') {
            break;
        }
        if (line[0] == 'c') {
            /* "c BATCH_NS": size the batches (a warm-up run as well). */
            calibrate((uint64_t)strtoull(line + 1, NULL, 10));
            calibrated = 1;
        } else if (line[0] == 'b') {
            char name[64];
            int onCpu = -1;
            const struct operation *op = NULL;
            if (sscanf(line, "b %63s %d", name, &onCpu) >= 1) {
                op = find(name);
            }
            runOn(onCpu);
            if (op == NULL) {
                fprintf(stderr, "floor: bad request: %s", line);
                return 2;
            }
            if (!calibrated) {
                calibrate(1000000);
                calibrated = 1;
            }
            uint64_t begin = nowNs(), cpuBegin = threadCpuNs();
            sink += runBatch(op, &shared, op->batch);
            uint64_t cpu = threadCpuNs() - cpuBegin;
            uint64_t spent = nowNs() - begin;
            printf("%.3f %.3f\n", (double)spent / (double)op->batch, (double)cpu / (double)op->batch);
        } else if (line[0] == 't') {
            char name[64];
            int threads;
            long ms;
            const struct operation *op = NULL;
            runOn(-1);
            if (sscanf(line, "t %63s %d %ld", name, &threads, &ms) == 3 && threads >= 1 &&
                threads <= MAX_THREADS) {
                op = find(name);
            }
            if (op == NULL) {
                fprintf(stderr, "floor: bad request: %s", line);
                return 2;
            }
            double perCpuSecond;
            double perSecond = scale(op, threads, ms, &perCpuSecond);
            printf("%.1f %.1f\n", perSecond, perCpuSecond);
        } else {
            fprintf(stderr, "floor: bad request: %s", line);
            return 2;
        }
        printf(".\n");
        fflush(stdout);
    }
    return 0;
}
