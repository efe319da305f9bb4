/* Alternating runner of the whole-process benchmark: starts each program
 * in turn, round after round, so that a change of the machine's load falls
 * on all of them alike, and prints the median wall time of each.
 *
 * usage: alternate RUNS WARMUP INPUT NAME=PROGRAM...
 *   Each round runs every PROGRAM once, without arguments, in the current
 *   folder and environment, with standard input read from the file INPUT
 *   and standard output and error thrown away. WARMUP rounds come first
 *   and are not counted. Prints one line per program: its NAME, the median
 *   wall time in microseconds, and the lower and upper quartiles. Exits 1
 *   when a program cannot be started or ends by a signal.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

/* One run of `program`: its wall time in microseconds, or -1. */
static double run_once(const char* program, const char* input) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {(char*)program, NULL};
    pid_t pid;
    double start = now_us();
    int spawned = posix_spawn(&pid, program, &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return now_us() - start;
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: alternate RUNS WARMUP INPUT NAME=PROGRAM...\n");
        return 2;
    }
    int runs = atoi(argv[1]), warmup = atoi(argv[2]);
    const char* input = argv[3];
    int count = argc - 4;
    if (runs < 1 || warmup < 0) return 2;
    for (int i = 0; i < count; ++i)
        if (strchr(argv[4 + i], '=') == NULL) return 2;
    double* times = calloc((size_t)count * (size_t)runs, sizeof *times);
    if (times == NULL) return 1;
    for (int round = -warmup; round < runs; ++round) {
        for (int i = 0; i < count; ++i) {
            const char* program = strchr(argv[4 + i], '=') + 1;
            double t = run_once(program, input);
            if (t < 0) {
                fprintf(stderr, "alternate: %s did not run to its end\n", program);
                return 1;
            }
            if (round >= 0) times[(size_t)i * (size_t)runs + (size_t)round] = t;
        }
    }
    for (int i = 0; i < count; ++i) {
        double* t = times + (size_t)i * (size_t)runs;
        qsort(t, (size_t)runs, sizeof *t, by_value);
        const char* name = argv[4 + i];
        int name_length = (int)(strchr(name, '=') - name);
        printf("%.*s %.1f %.1f %.1f\n", name_length, name, t[runs / 2], t[runs / 4], t[(3 * runs) / 4]);
    }
    free(times);
    return 0;
}
