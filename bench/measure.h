/* What the benchmark's C helpers measure alike: wall time and the kernel's
 * high-water mark of a process's resident set. */
#ifndef GGTKGV_BENCH_MEASURE_H
#define GGTKGV_BENCH_MEASURE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static inline long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* VmHWM in KiB from a /proc/.../status file; -1 when it cannot be read. */
static inline long high_water_kib(const char *status_path) {
    char line[256];
    long peak = -1;
    FILE *status = fopen(status_path, "r");
    while (status != NULL && fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, "VmHWM:", 6) == 0)
            peak = strtol(line + 6, NULL, 10);
    }
    if (status != NULL)
        fclose(status);
    return peak;
}

#endif
