// How many pages (and, in per-file batch mode, how many children) the
// engine works on at once. The environment variable "VORLENT_JOBS" wins,
// then key "Jobs" of "config.ini" (section "Format"); either must be a whole
// number from 1 to kJobsMax. Otherwise the number of processors this process
// may run on.
#pragma once

constexpr int kJobsMax = 64;
constexpr const char* kJobsVariable = "VORLENT_JOBS";

// The number of processors available to this process, at least 1.
int jobs_processors();

// The number of jobs to run at once, from 1 to kJobsMax.
int jobs_in_flight();

// A setting's text as a job count, or 0 when it is not a whole number from 1
// to kJobsMax (surrounding blanks allowed).
int jobs_parse(const char* text);
