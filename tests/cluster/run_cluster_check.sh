#!/usr/bin/env bash
# Converts images through a real one-node Slurm cluster started for the check.
#
#   tests/cluster/run_cluster_check.sh [--engine PATH] [--tool PATH]
#
# Starts munged, slurmctld and slurmd from Debian with their configuration,
# keys, sockets and state in a temporary directory (localhost, free ports),
# then drives scripts/lumetra-cluster against it:
#   - 200 small TIFF files in 8 shards of one job array, one array task made
#     to hang and cancelled with scancel: no half PDF anywhere, --status counts
#     the missing outputs as pending;
#   - the same command again converts exactly the missing ones; every PDF
#     passes qpdf --check and has its input's page count;
#   - a third time converts nothing;
#   - one PDF per directory, with an input the engine cannot read listed as
#     failed by --status together with the engine's message.
# Everything started is stopped at the end, also on failure or timeout.
# Exit 0 passed, 1 failed, 77 skipped (not root, or Slurm/munge missing).
set -euo pipefail

SKIP=77
here=$(cd "$(dirname "$0")" && pwd)
engine=${LUMETRA_ENGINE:-}
tool=$here/../../scripts/lumetra-cluster
while [ $# -gt 0 ]; do
  case $1 in
    --engine) engine=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    *) echo "usage: $0 [--engine PATH] [--tool PATH]" >&2; exit 2 ;;
  esac
done
if [ -z "$engine" ]; then
  engine=$(command -v vorlent || true)
  [ -n "$engine" ] || engine=$here/../../build/bin/vorlent
fi

# The whole check runs under one time limit; the inner run's traps stop the
# daemons when the limit strikes.
if [ -z "${CLUSTER_CHECK_INNER:-}" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the check starts slurmd and munged, which needs root"; exit $SKIP
  fi
  for program in munged mungekey slurmctld slurmd sbatch squeue scancel sinfo qpdf pdfinfo timeout; do
    if ! command -v "$program" >/dev/null; then
      echo "SKIP: $program is not installed (Debian packages slurm-wlm, munge, qpdf, poppler-utils)"
      exit $SKIP
    fi
  done
  [ -x /usr/bin/python3 ] || { echo "SKIP: /usr/bin/python3 is missing"; exit $SKIP; }
  [ -x "$engine" ] || { echo "FAIL: engine not found: $engine (give --engine PATH)"; exit 1; }
  CLUSTER_CHECK_INNER=1 exec timeout --kill-after=60 480 "$BASH" "$0" --engine "$engine" --tool "$tool"
fi

engine=$(cd "$(dirname "$engine")" && pwd)/$(basename "$engine")
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
T=$(mktemp -d /tmp/lumetra-cluster-check.XXXXXX)
chmod 0711 "$T"  # munged wants its socket's directories searchable by all
conf=$T/slurm.conf
node=lumetra-check
pids=()
failed=0

log() { echo "== $*"; }
fail() { echo "FAIL: $*"; failed=1; exit 1; }

# Every process whose environment names this check's configuration: the
# batch tasks and their children, which outlive slurmd.
own_processes() {
  local env p
  for env in $(grep -lzxF "SLURM_CONF=$conf" /proc/[0-9]*/environ 2>/dev/null); do
    p=${env#/proc/}; p=${p%/environ}
    [ "$p" != "$$" ] && echo "$p"
  done
  return 0
}

cleanup() {
  local rc=$? p i
  trap - EXIT
  trap "" INT TERM HUP
  set +e
  if [ -n "${SLURM_CONF:-}" ] && [ -f "$conf" ]; then
    timeout 10 scancel --quiet --user=root >/dev/null 2>&1
    for i in $(seq 1 10); do
      [ -z "$(timeout 10 squeue --noheader 2>/dev/null)" ] && break
      sleep 1
    done
  fi
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for i in $(seq 1 50); do
    local alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && break
    sleep 0.2
  done
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  for p in $(own_processes); do kill -KILL "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [ $rc -ne 0 ] || [ $failed -ne 0 ]; then
    echo "--- logs of the failed check"
    tail -n 20 "$T"/log/*.log 2>/dev/null
    find "$T" -path '*/logs/*.log' -newer "$conf" -exec tail -n 5 {} + 2>/dev/null | tail -n 60
  fi
  left=$(own_processes)
  if [ -n "$left" ]; then
    echo "FAIL: processes left running: $left"
    rc=1
  fi
  [ -n "${KEEP_CLUSTER_CHECK:-}" ] && echo "kept $T" || rm -rf "$T"
  [ $rc -eq 0 ] && [ $failed -ne 0 ] && rc=1
  exit $rc
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# Waits until condition (a command) holds, at most limit seconds.
wait_for() {
  local limit=$1; shift
  local i
  for i in $(seq 1 $((limit * 2))); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}

job_gone() {
  local out
  if out=$(squeue --noheader --jobs="$1" --format=%i 2>&1); then
    [ -z "$out" ]
  else
    grep -q "Invalid job id" <<<"$out"
  fi
}

node_idle() { [ "$(sinfo --noheader --nodes=$node --format=%t 2>/dev/null)" = idle ]; }

free_ports() {
  /usr/bin/python3 -c '
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])'
}

# ---------------------------------------------------------------------------
log "munge"
mkdir -m 0700 "$T/munge" "$T/log" "$T/state" "$T/spool"
mkdir -m 0755 "$T/run"
mungekey --create --keyfile="$T/munge/munge.key" >/dev/null
chmod 0400 "$T/munge/munge.key"
munged --foreground --socket="$T/run/munge.sock" --key-file="$T/munge/munge.key" \
  --pid-file="$T/munge/munged.pid" --seed-file="$T/munge/munged.seed" \
  --log-file="$T/log/munged.log" >/dev/null 2>&1 &
pids+=($!)
wait_for 10 test -S "$T/run/munge.sock" || fail "munged did not start"

# ---------------------------------------------------------------------------
log "slurmctld and slurmd"
host=$(hostname -s)
# Bind to the loopback address only when the host name resolves to it.
bind=""
case "$(getent hosts "$host" | awk '{print $1; exit}')" in
  127.*|::1) bind="CommunicationParameters=NoInAddrAny,NoCtldInAddrAny" ;;
esac
touch "$T/plugstack.conf"
export SLURM_CONF=$conf
started=0
for attempt in 1 2 3; do
  read -r ctld_port d_port < <(free_ports)
  cat > "$conf" <<EOF
ClusterName=lumetracheck
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$d_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$T/run/munge.sock
CredType=cred/munge
StateSaveLocation=$T/state
SlurmdSpoolDir=$T/spool
SlurmctldPidFile=$T/slurmctld.pid
SlurmdPidFile=$T/slurmd.pid
SlurmctldLogFile=$T/log/slurmctld.log
SlurmdLogFile=$T/log/slurmd.log
PlugStackConfig=$T/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
KillWait=5
MinJobAge=300
SlurmdParameters=config_overrides
$bind
NodeName=$node NodeHostname=$host NodeAddr=127.0.0.1 CPUs=2 RealMemory=2000 State=UNKNOWN
PartitionName=check Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
  slurmctld -D -c -f "$conf" >>"$T/log/slurmctld.out" 2>&1 &
  ctld=$!
  slurmd -D -f "$conf" -N "$node" >>"$T/log/slurmd.out" 2>&1 &
  d=$!
  pids+=("$ctld" "$d")
  if wait_for 30 node_idle; then started=1; break; fi
  # A port taken in between: try again with others.
  kill -TERM "$ctld" "$d" 2>/dev/null || true
  wait "$ctld" "$d" 2>/dev/null || true
done
[ $started -eq 1 ] || fail "the Slurm node did not come up"

# ---------------------------------------------------------------------------
log "inputs"
/usr/bin/python3 "$here/make_tiffs.py" "$T/in" 200 > "$T/pages.txt"
out=$T/out

# The engine as the tasks see it: the real one, except that while the marker
# exists array task 3 leaves a partial PDF where the engine writes on its
# fifth input and then hangs until it is cancelled.
cat > "$T/engine" <<EOF
#!/bin/bash
if [ -e '$T/slow-marker' ] && [ "\${SLURM_ARRAY_TASK_ID:-}" = 3 ]; then
  n=\$(( \$(cat '$T/slow-count' 2>/dev/null || echo 0) + 1 ))
  echo \$n > '$T/slow-count'
  if [ \$n -ge 5 ]; then
    prev=
    for a in "\$@"; do [ "\$prev" = -o ] && printf '%%PDF-1.4\n%% cut short\n' > "\$a"; prev=\$a; done
    touch '$T/slow-started'
    exec sleep 300
  fi
fi
exec '$engine' "\$@"
EOF
chmod 0755 "$T/engine"
touch "$T/slow-marker"
convert_args=(--engine "$T/engine" -o "$out" "$T/in" --shards 8 --mem 100M --time 10)
convert_cmd=("$tool" "${convert_args[@]}" -- -r -1)

pdf_count() { find "$out" -maxdepth 1 -name '*.pdf' | wc -l; }
status_is() {  # done failed pending
  local got
  got=$("$tool" --status -o "$out")
  got=$(head -n 3 <<<"$got" | tr '\n' ' ')
  [ "$got" = "done: $1 failed: $2 pending: $3 " ] || fail "--status gave '$got', expected done $1, failed $2, pending $3"
}
pdfs_valid() {
  local f
  while IFS= read -r -d '' f; do
    qpdf --check "$f" >/dev/null 2>&1 || fail "damaged PDF: $f"
  done < <(find "$1" -name '*.pdf' -print0)
}
job_of() { sed -n 's/^Submitted job array \([0-9]*\):.*/\1/p' <<<"$1"; }

# ---------------------------------------------------------------------------
log "run 1: 200 inputs in 8 shards, task 3 cancelled"
dry=$("$tool" "${convert_args[@]}" --dry-run -- -r -1)
grep -q -- "--array=0-7 " <<<"$dry" || fail "dry run: $dry"
[ "$(grep -c 'shard [0-7]: 25 input' <<<"$dry")" -eq 8 ] || fail "dry run shards: $dry"
[ ! -e "$out/.lumetra-cluster/runs" ] || fail "the dry run wrote a run"
submitted=$("${convert_cmd[@]}")
job=$(job_of "$submitted")
[ -n "$job" ] || fail "no job submitted: $submitted"
wait_for 120 test -e "$T/slow-started" || fail "task 3 never reached its fifth input"
scancel "${job}_3"
wait_for 180 job_gone "$job" || fail "job $job did not end"
[ "$(pdf_count)" -eq 179 ] || fail "expected 179 PDFs after the cancel, found $(pdf_count)"
# Run 2 leaves these PDFs alone, so the check of all 200 after it also
# finds any that the cancel damaged.
leftovers=$(find "$out/.lumetra-cluster/tmp" -mindepth 1 | head)
[ -z "$leftovers" ] || fail "the cancelled task left its working files: $leftovers"
status_is 179 0 21

log "run 2: the same command converts the 21 missing inputs"
rm "$T/slow-marker"
submitted=$("${convert_cmd[@]}")
grep -q "21 input(s) into 21 PDF(s); 179 input(s) already done" <<<"$submitted" || fail "run 2: $submitted"
job=$(job_of "$submitted")
wait_for 180 job_gone "$job" || fail "job $job did not end"
[ "$(pdf_count)" -eq 200 ] || fail "expected 200 PDFs, found $(pdf_count)"
pdfs_valid "$out"
while IFS= read -r line; do
  pages=${line%%$'\t'*}
  name=${line#*$'\t'}
  pdf=$out/${name%.*}.pdf
  got=$(pdfinfo "$pdf" 2>/dev/null | sed -n 's/^Pages: *//p')
  [ "$got" = "$pages" ] || fail "$pdf has ${got:-no} pages, expected $pages"
done < "$T/pages.txt"
status_is 200 0 0

log "run 3: nothing left to convert"
runs_before=$(ls "$out/.lumetra-cluster/runs" | wc -l)
again=$("${convert_cmd[@]}")
grep -q "^Nothing to convert" <<<"$again" || fail "run 3: $again"
[ "$(ls "$out/.lumetra-cluster/runs" | wc -l)" -eq "$runs_before" ] || fail "run 3 submitted a job"

log "one PDF per directory, with an unreadable input"
/usr/bin/python3 "$here/make_tiffs.py" "$T/dirs/box one" 3 a >/dev/null
/usr/bin/python3 "$here/make_tiffs.py" "$T/dirs/box two" 2 b >/dev/null
printf 'II*\0not a tiff at all' > "$T/dirs/box two/broken.tif"
submitted=$("$tool" --engine "$engine" --mode directory -o "$T/out2" "$T/dirs" --shards 2 --mem 100M)
job=$(job_of "$submitted")
[ -n "$job" ] || fail "no job submitted: $submitted"
wait_for 120 job_gone "$job" || fail "job $job did not end"
pdfs_valid "$T/out2"
# The first file of each directory has two pages, the others one.
[ "$(pdfinfo "$T/out2/dirs/box one.pdf" | sed -n 's/^Pages: *//p')" = 4 ] || fail "box one.pdf page count"
[ "$(pdfinfo "$T/out2/dirs/box two.pdf" | sed -n 's/^Pages: *//p')" = 3 ] || fail "box two.pdf page count"
report=$("$tool" --status -o "$T/out2")
[ "$(head -n 3 <<<"$report" | tr '\n' ' ')" = "done: 5 failed: 1 pending: 0 " ] || fail "status: $report"
grep -qF "[failed] $T/dirs/box two/broken.tif" <<<"$report" || fail "the engine's message is not listed: $report"

log "passed"
