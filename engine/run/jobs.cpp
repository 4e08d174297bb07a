// How many jobs the engine runs at once.
#include "engine/run/jobs.h"

#include "engine/run/config.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int jobs_processors() {
  // The affinity mask reflects taskset and cgroup cpusets, which a batch
  // scheduler uses to give a job its share of a machine.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return count < kJobsMax ? count : kJobsMax;
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online < 1) return 1;
  return online < kJobsMax ? static_cast<int>(online) : kJobsMax;
}

int jobs_parse(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  int value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > kJobsMax) return 0;
  }
  if (p == text) return 0;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0' || value < 1) return 0;
  return value;
}

int jobs_in_flight() {
  int jobs = jobs_parse(getenv(kJobsVariable));
  if (jobs > 0) return jobs;
  std::string configured;
  read_config_value("Jobs", &configured);
  jobs = jobs_parse(configured.c_str());
  if (jobs > 0) return jobs;
  return jobs_processors();
}
