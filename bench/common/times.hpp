#pragma once
// Speed goals are ratios against a baseline measured in the same run, so each benchmark keeps the
// times of its runs and prints the ratios once they have all run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mq::bench {

class TimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string key = base_name(r);
      real_[key] = r.GetAdjustedRealTime();
      cpu_[key] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Runs are named by function and arguments ("BM_Ours/5"), without options such as
  // "iterations:5" or "real_time". Nothing when either run was filtered out or took no time.
  std::optional<double> ratio(const std::string& a, const std::string& b, bool cpu = false) const {
    const auto& t = cpu ? cpu_ : real_;
    auto x = t.find(a), y = t.find(b);
    if (x == t.end() || y == t.end() || y->second <= 0) return std::nullopt;
    return x->second / y->second;
  }

  // Prints "<what>: <a / b>" when both ran.
  void print_ratio(const std::string& a, const std::string& b, const char* what,
                   int digits = 3) const {
    if (auto r = ratio(a, b)) std::printf("%s: %.*f\n", what, digits, *r);
  }

 private:
  static std::string base_name(const Run& r) {
    const auto& n = r.run_name;
    return n.args.empty() ? n.function_name : n.function_name + "/" + n.args;
  }

  std::map<std::string, double> real_;
  std::map<std::string, double> cpu_;
};

}  // namespace mq::bench
