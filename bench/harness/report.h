// report.h -- the table, the goals, and the files the plot is drawn from.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "plan.h"

namespace bench {

// Prints every workload with its contenders, and under each the goal it is
// held to with the verdict.  Returns the number of goals missed.
int print_table(FILE *out, const std::vector<Workload> &workloads);

// Prints the per-unit cost of each sweep point.
void print_sweep(FILE *out, const std::vector<SweepPoint> &points);

// Every sample, one line each (CSV).
void write_samples(const std::string &path, const std::vector<Workload> &workloads,
                   const std::vector<SweepPoint> &points);

// The plot's data: records, then ns per unit for workloads 1, 3 and 5.
void write_sweep(const std::string &path, const std::vector<SweepPoint> &points);

}  // namespace bench
