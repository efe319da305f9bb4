/* Alternating runner of the whole-process benchmark: starts each program
 * in turn, round after round, so that a change of the machine's load falls
 * on all of them alike, and prints the median wall time of each.
 *
 * usage: alternate RUNS WARMUP INPUT [--post FILE] NAME=PROGRAM...
 *   Each round runs every PROGRAM once, without arguments, in the current
 *   folder and environment, with standard input read from the file INPUT
 *   and standard output and error thrown away. The programs after
 *   "--post FILE" read FILE instead, as a POST: REQUEST_METHOD=POST and
 *   CONTENT_LENGTH its size, in place of the environment's (until the next
 *   --post). WARMUP rounds come first and are not counted. Prints one line
 *   per program: its NAME, the median wall time in microseconds, the
 *   lower and upper quartiles, and the median of its minor page faults per
 *   run (the kernel's count for the child, getrusage's ru_minflt). Exits 1 when a program cannot be started or
 *   ends by a signal, 2 on a wrong use.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

/* One program of the rounds, as given. */
struct target {
    const char* name;      /* NAME=PROGRAM, printed up to the "=" */
    const char* program;
    const char* input;
    char** env;
};

/* The environment with REQUEST_METHOD=POST and CONTENT_LENGTH the size of
 * `file` in place of the environment's own; NULL when `file` cannot be
 * read or memory runs out. Lives until the end of the run. */
static char** post_environment(const char* file) {
    struct stat st;
    if (stat(file, &st) != 0) return NULL;
    size_t n = 0;
    while (environ[n] != NULL) ++n;
    char** env = calloc(n + 3, sizeof *env);
    char* length = malloc(48);
    if (env == NULL || length == NULL) return NULL;
    snprintf(length, 48, "CONTENT_LENGTH=%lld", (long long)st.st_size);
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (strncmp(environ[i], "CONTENT_LENGTH=", 15) != 0 && strncmp(environ[i], "REQUEST_METHOD=", 15) != 0)
            env[k++] = environ[i];
    }
    env[k++] = (char*)"REQUEST_METHOD=POST";
    env[k++] = length;
    env[k] = NULL;
    return env;
}

/* One run of `program`: its wall time in microseconds, or -1; its minor
 * page faults in *faults. */
static double run_once(const char* program, const char* input, char** env, double* faults) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {(char*)program, NULL};
    pid_t pid;
    double start = now_us();
    int spawned = posix_spawn(&pid, program, &actions, NULL, argv, env);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
    double t = now_us() - start;
    *faults = (double)usage.ru_minflt;
    return t;
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: alternate RUNS WARMUP INPUT [--post FILE] NAME=PROGRAM...\n");
        return 2;
    }
    int runs = atoi(argv[1]), warmup = atoi(argv[2]);
    if (runs < 1 || warmup < 0) return 2;
    struct target* targets = calloc((size_t)argc, sizeof *targets);
    if (targets == NULL) return 1;
    const char* input = argv[3];
    char** env = environ;
    int count = 0;
    for (int a = 4; a < argc; ++a) {
        if (strcmp(argv[a], "--post") == 0) {
            if (a + 1 == argc) return 2;
            input = argv[++a];
            env = post_environment(input);
            if (env == NULL) {
                fprintf(stderr, "alternate: cannot read %s\n", input);
                return 1;
            }
            continue;
        }
        if (strchr(argv[a], '=') == NULL) return 2;
        targets[count++] = (struct target){argv[a], strchr(argv[a], '=') + 1, input, env};
    }
    if (count == 0) return 2;
    double* times = calloc((size_t)count * (size_t)runs, sizeof *times);
    double* faults = calloc((size_t)count * (size_t)runs, sizeof *faults);
    if (times == NULL || faults == NULL) return 1;
    for (int round = -warmup; round < runs; ++round) {
        for (int i = 0; i < count; ++i) {
            const struct target* p = &targets[i];
            double f = 0;
            double t = run_once(p->program, p->input, p->env, &f);
            if (t < 0) {
                fprintf(stderr, "alternate: %s did not run to its end\n", p->program);
                return 1;
            }
            if (round >= 0) {
                times[(size_t)i * (size_t)runs + (size_t)round] = t;
                faults[(size_t)i * (size_t)runs + (size_t)round] = f;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        double* t = times + (size_t)i * (size_t)runs;
        double* f = faults + (size_t)i * (size_t)runs;
        qsort(t, (size_t)runs, sizeof *t, by_value);
        qsort(f, (size_t)runs, sizeof *f, by_value);
        const char* name = targets[i].name;
        int name_length = (int)(strchr(name, '=') - name);
        printf("%.*s %.1f %.1f %.1f %.0f\n", name_length, name, t[runs / 2], t[runs / 4], t[(3 * runs) / 4],
               f[runs / 2]);
    }
    free(faults);
    free(times);
    free(targets);
    return 0;
}
