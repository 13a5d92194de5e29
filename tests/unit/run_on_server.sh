#!/usr/bin/env bash
# Runs the unit tests with every TestApp on a server: one throwaway PostgreSQL cluster for the
# whole run (scripts/pg-test-cluster), each test in a fresh database of it.
#   run_on_server.sh UNIT_TEST_BINARY SOURCE_DIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 UNIT_TEST_BINARY SOURCE_DIR" >&2; exit 2; }
bin=$1
src=$2

# Tests that stay on the SQLite file, each with its reason.
excluded=(
  # Their fixtures or checks read the live database's own SQLite file (its log files, pragmas,
  # sqlite_master, the handle a restore swaps), which a server run does not have; the other
  # backup and restore tests run here, and backend.server moves a firm between the engines.
  'Backup.RefusesTargetsAmongTheLiveDatabasesWorkingFiles'
  'Restore.BackupRestoredStraightBackGivesTheSameDataAndSignsOut'
  'Restore.ChoosingTheLiveFileItselfKeepsItsNewestChanges'
  'Restore.OlderOrForeignDatabaseGainsTheMissingTablesAndColumns'
  'Restore.FaultsWhileReplacingTheFileKeepThePreviousDatabase'
  'RestoreCorpus.OnlyTheRowsOfADoctoredFileComeAlong'
  'StartUp.RemovesWhatInterruptedBackupsAndRestoresLeft'
  # The peer that takes a number is a function of the SQLite connection (on a server, two seats
  # saving at once take distinct numbers: backend.server).
  'ConcurrentOrderNumbers.AGeneratedNumberTakenMeanwhileIsChosenAgainNotReported'
  # The SQLite file's own catalogue and settings (journal mode, foreign keys); the server's tables,
  # columns and indexes are compared with the file's in backend.server.
  'Store.FreshDatabaseHasEverySchemaObjectAndTheDefaults'
)

dir="$(mktemp -d /tmp/hvunitpg.XXXXXX)"
logs="$(mktemp -d /tmp/hvunitlog.XXXXXX)"
trap '"$src/scripts/pg-test-cluster" stop "$dir"; rm -rf "$logs"' EXIT
HALVORA_TEST_SERVER="$("$src/scripts/pg-test-cluster" start "$dir")"
export HALVORA_TEST_SERVER

filter="*"
if [ ${#excluded[@]} -gt 0 ]; then
  filter="*-$(IFS=:; echo "${excluded[*]}")"
fi

# The tests in as many processes as there are processors (at most 3), side by side on the one
# cluster: run one after the other they take the longest of all the suite's entries.
shards="$(nproc)"
[ "$shards" -le 3 ] || shards=3
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$bin" --gtest_filter="$filter" --gtest_brief=1 \
    >"$logs/$i.log" 2>&1 &
  pids+=($!)
done
rc=0
for ((i = 0; i < shards; i++)); do
  wait "${pids[$i]}" || rc=1
  echo "== part $((i + 1)) of $shards"
  cat "$logs/$i.log"
done
exit $rc
