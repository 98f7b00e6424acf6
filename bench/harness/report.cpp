// report.cpp -- the table of medians and ratios, the goals, and the raw
// samples.
#include "report.h"

#include <cstdint>
#include <stdexcept>

namespace bench {
namespace {

// Turns the samples held in each Job into a readable table, a list of goal verdicts and two files
// of numbers. It runs nothing itself, so the jobs must have been run and their samples stored
// before these functions are called. Times stay in nanoseconds, as doubles, until they are
// formatted. The table prints a workload's contenders first and then the goals judged from the
// same medians, and hands back how many were missed. The two file writers are independent of the
// table: one dumps every sample, the other condenses the sweep to one row per library size.
constexpr double kMiB = 1024.0 * 1024.0;

// The unit is chosen from the value before rounding, so 999.96 ns still prints as "1000.0 ns" and
// not as "1.0 us".
std::string duration(double ns) {
  char b[32];
  if (ns < 1e3) std::snprintf(b, sizeof b, "%.1f ns", ns);
  else if (ns < 1e6) std::snprintf(b, sizeof b, "%.1f us", ns / 1e3);
  else if (ns < 1e9) std::snprintf(b, sizeof b, "%.1f ms", ns / 1e6);
  else std::snprintf(b, sizeof b, "%.2f s", ns / 1e9);
  return b;
}

// The cast to double keeps the ratios built from two medians from being integer divisions. The
// index must be a real one: callers check for -1 first.
double median(const Workload &w, int job) { return static_cast<double>(w.jobs[static_cast<size_t>(job)].median_ns()); }

struct Goal {
  std::string text;
  bool holds;
};

// The format may hold one or two floating-point conversions and no other kind; with one, the spare
// argument is ignored. Text beyond 159 characters is cut off.
std::string fmt(const char *format, double a, double b = 0) {
  char s[160];
  std::snprintf(s, sizeof s, format, a, b);
  return s;
}

// The lowest ratio of job b's time to job a's over the rounds both ran:
// a goal "in every run" is judged by its worst round, not by the medians.
double worst_round_ratio(const Workload &w, int a, int b) {
  const Job &ja = w.jobs[static_cast<size_t>(a)], &jb = w.jobs[static_cast<size_t>(b)];
  double worst = 0;
  // Samples are paired by position, so the loop ends with the job that ran fewer rounds. With a at
  // 10 and 10 ms and b at 400 and 250 ms, the ratios are 40 and 25, and 25 is returned.
  for (size_t r = 0; r < ja.samples.size() && r < jb.samples.size(); ++r) {
    const double ta = static_cast<double>(ja.inner ? ja.samples[r].inner_ns : ja.samples[r].wall_ns);
    const double tb = static_cast<double>(jb.inner ? jb.samples[r].inner_ns : jb.samples[r].wall_ns);
    if (ta > 0 && (r == 0 || tb / ta < worst)) worst = tb / ta;
  }
  return worst;
}

// The goals of workload w, each with the measurement it is judged by.
std::vector<Goal> goals(const Workload &w) {
  std::vector<Goal> g;
  const double velk = median(w, 0);
  // An index of -1 gives 0 here, so a goal that uses the limit or the baseline relies on
  // workloads() having set that index for its id.
  const double limit = w.limit >= 0 ? median(w, w.limit) : 0;
  const double base = w.baseline >= 0 ? median(w, w.baseline) : 0;
  const std::string &id = w.id;
  // The verdict compares unrounded medians, not the printed ratio: 1.204 shows as "1.20x" and is
  // still missed.
  if (id == "1") g.push_back({fmt("at most 1.2x dd of the same bytes: %.2fx", velk / limit), velk <= 1.2 * limit});
  if (id == "2") {
    g.push_back({fmt("30x faster than Fortran: %.1fx", base / velk), base >= 30 * velk});
    // Job 3 is the SQLite contender only through the order in which workloads() adds the jobs of
    // workload 2. Putting another job ahead of it would change what this goal measures.
    const double lite = median(w, 3);
    g.push_back({fmt("at most 0.5x sqlite3 in one transaction: %.2fx", velk / lite), velk <= 0.5 * lite});
  }
  if (id == "3") {
    // The limit here is the empty start, so the difference is the cost of the command beyond
    // starting the process: 2.3 ms against 2.0 ms gives +0.30 ms, which holds.
    const double extra = velk - limit;
    // Beside it, how far above its own start the floor of any walk is.
    const double floor = w.jobs.size() >= 4 ? median(w, 2) - median(w, 3) : 0;
    g.push_back({fmt("within 0.5 ms of an empty start: %+.2f ms (mapped scan: %+.2f ms)", extra / 1e6, floor / 1e6),
                 extra <= 0.5e6});
  }
  if (id == "3w") {
    // A median of 2.5 ms over 100,000 lines is 25 ns a line.
    const double per = velk / static_cast<double>(w.units);
    g.push_back({fmt("at most 30 ns a line: %.1f ns", per), per <= 30});
    g.push_back({fmt("within 3x the in-memory scan: %.2fx", velk / limit), velk <= 3 * limit});
  }
  if (id == "4") {
    // The library is job a, so the ratio says how many times longer Fortran took. The worst round
    // decides the goal; the median is only printed beside it.
    const double worst = worst_round_ratio(w, 0, w.baseline);
    g.push_back({fmt("30x faster than Fortran in every round: %.1fx (median %.1fx)", worst, base / velk), worst >= 30});
  }
  if (id == "5") g.push_back({fmt("at most 1.1x a copy of its bytes: %.2fx", velk / limit), velk <= 1.1 * limit});
  if (id == "6") g.push_back({fmt("within 3x cp: %.2fx cp", velk / limit), velk <= 3 * limit});
  if (id == "7") {
    const double extra = velk - limit;
    g.push_back({fmt("within 3 ms of an empty start: %+.2f ms", extra / 1e6), extra <= 3e6});
  }
  if (id == "8") g.push_back({fmt("at most 1x cpp -P: %.2fx cpp -P", velk / limit), velk <= limit});
  if (id == "8d") {
    // Ten times the levels: ten times the time when a level costs the same
    // at any depth, a hundred times when each looks along the chain.
    g.push_back({fmt("at most 15x the chain a tenth as deep: %.1fx", velk / limit), velk <= 15 * limit});
  }
  if (id == "16") {
    g.push_back({fmt("at most 0.5x gfortran -E -cpp: %.2fx", velk / limit), velk <= 0.5 * limit});
  }
  if (id == "9") g.push_back({fmt("at most 2x tar xf: %.2fx tar xf", velk / limit), velk <= 2 * limit});
  if (id == "10") g.push_back({fmt("at most 2x tar cf: %.2fx tar cf", velk / limit), velk <= 2 * limit});
  if (id == "11") g.push_back({fmt("at most 3x grep -E: %.2fx grep -E", velk / limit), velk <= 3 * limit});
  if (id == "12") g.push_back({fmt("at most 0.5x sqlite3: %.2fx", velk / limit), velk <= 0.5 * limit});
  if (id == "13" || id == "14") g.push_back({fmt("at most 0.8x sqlite3: %.2fx", velk / limit), velk <= 0.8 * limit});
  if (id == "15") g.push_back({fmt("at most 1.5x the current layout: %.2fx", velk / limit), velk <= 1.5 * limit});
  const double peak = static_cast<double>(w.jobs[0].peak_kb()) * 1024.0;
  // Only the library's own job is held to this bound. For 999,998 records of 81 bytes it is 77.2 +
  // 32 = 109.2 MB, counted in units of 1024 * 1024 bytes.
  const double bound = static_cast<double>(w.library_bytes) + 32 * kMiB;
  g.push_back({fmt("peak memory <= library + 32 MB: %.1f MB <= %.1f MB", peak / kMiB, bound / kMiB), peak <= bound});
  return g;
}

}  // namespace

// Returns the number of missed goals over all workloads, 0 when every one holds.
int print_table(FILE *out, const std::vector<Workload> &workloads) {
  int missed = 0;
  std::fprintf(out, "%-3s %-40s %10s %16s %10s %10s %10s\n", "#", "workload / contender", "median", "per unit",
               "/Fortran", "/limit", "peak RSS");
  for (const Workload &w : workloads) {
    std::fprintf(out, "\n%-3s %s\n", w.id.c_str(), w.title.c_str());
    for (size_t j = 0; j < w.jobs.size(); ++j) {
      const Job &job = w.jobs[j];
      const double t = static_cast<double>(job.median_ns());
      std::string label = "  " + job.label + (job.inner ? " (in process)" : "");
      std::string per = duration(t / static_cast<double>(w.units)) + "/" + w.unit;
      // Below 1 means faster than the reference, whose own row shows 1.000. The column stays blank
      // when the workload has no such reference.
      std::string vs_base = w.baseline >= 0 ? fmt("%.3f", t / median(w, w.baseline)) : "";
      std::string vs_limit = w.limit >= 0 ? fmt("%.2f", t / median(w, w.limit)) : "";
      std::fprintf(out, "%-3s %-40s %10s %16s %10s %10s %7.1f MB\n", "", label.c_str(), duration(t).c_str(),
                   per.c_str(), vs_base.c_str(), vs_limit.c_str(), static_cast<double>(job.peak_kb()) / 1024.0);
      // The median is -1 without samples or when the program printed no "first=", and such jobs
      // get no extra row.
      if (job.median_first_ns() > 0) {
        const double first = static_cast<double>(job.median_first_ns());
        std::fprintf(out, "%-3s %-40s %10s %16s\n", "", "    its first pass", duration(first).c_str(),
                     (duration(first / static_cast<double>(w.units)) + "/" + w.unit).c_str());
      }
    }
    for (const Goal &g : goals(w)) {
      std::fprintf(out, "%-3s   goal: %-60s %s\n", "", g.text.c_str(), g.holds ? "holds" : "MISSED");
      missed += g.holds ? 0 : 1;
    }
  }
  return missed;
}

void print_sweep(FILE *out, const std::vector<SweepPoint> &points) {
  std::fprintf(out, "%-10s %-28s %12s %10s %16s\n", "records", "workload", "units", "median", "per unit");
  for (const SweepPoint &p : points) {
    const double t = static_cast<double>(p.job.median_ns());
    const char *what = p.workload == 1 ? "1 INI" : p.workload == 3 ? "3 CHE miss (lines: records/10)" : "5 PAC";
    std::fprintf(out, "%-10lld %-28s %12lld %10s %16s\n", static_cast<long long>(p.records), what,
                 static_cast<long long>(p.units), duration(t).c_str(), duration(t / static_cast<double>(p.units)).c_str());
  }
}

void write_samples(const std::string &path, const std::vector<Workload> &workloads,
                   const std::vector<SweepPoint> &points) {
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fprintf(f, "workload,contender,records,run,wall_ns,inner_ns,first_ns,peak_kb\n");
  // Runs are numbered from 1. Workload rows carry 0 as their record count; only sweep rows have a
  // real one.
  auto rows = [f](const std::string &id, const Job &job, long long records) {
    for (size_t r = 0; r < job.samples.size(); ++r) {
      const Sample &s = job.samples[r];
      std::fprintf(f, "%s,%s,%lld,%zu,%lld,%lld,%lld,%lld\n", id.c_str(), job.label.c_str(), records, r + 1,
                   static_cast<long long>(s.wall_ns), static_cast<long long>(s.inner_ns),
                   static_cast<long long>(s.first_ns), static_cast<long long>(s.peak_kb));
    }
  };
  for (const Workload &w : workloads) {
    for (const Job &job : w.jobs) rows(w.id, job, 0);
  }
  // The prefix keeps sweep rows apart from those of the workload with the same number, "sweep-1"
  // from "1".
  for (const SweepPoint &p : points) rows("sweep-" + std::to_string(p.workload), p.job, static_cast<long long>(p.records));
  std::fclose(f);
}

void write_sweep(const std::string &path, const std::vector<SweepPoint> &points) {
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fprintf(f, "# records  ns per unit: ini che pac  total ms: ini che pac  (che: per directory line)\n");
  // Relies on sweep() adding INI, CHE and PAC in that order for each size. An incomplete group at
  // the end is dropped: 7 points give two rows.
  for (size_t i = 0; i + 2 < points.size(); i += 3) {
    double per[3], total[3];
    for (int k = 0; k < 3; ++k) {
      const SweepPoint &p = points[i + static_cast<size_t>(k)];
      total[k] = static_cast<double>(p.job.median_ns());
      // Each point divides by its own units: at 1,000 records, INI and PAC divide by 1,000 but CHE
      // by its 100 directory lines.
      per[k] = total[k] / static_cast<double>(p.units);
    }
    std::fprintf(f, "%lld %.3f %.3f %.3f %.4f %.4f %.4f\n", static_cast<long long>(points[i].records), per[0], per[1],
                 per[2], total[0] / 1e6, total[1] / 1e6, total[2] / 1e6);
  }
  std::fclose(f);
}

}  // namespace bench
