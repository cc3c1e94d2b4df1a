#!/usr/bin/env bash
# Runs the mailer's Windows scenarios under Wine: installs the recording Simple MAPI provider as the
# prefix's system "mapi32.dll" for the length of the run and puts Wine's own back afterwards, so
# every other program in the prefix still sees the usual one.
# Usage: run_win64.sh <mishapmail_e2e program> <win64 bin folder>
set -euo pipefail
e2e_program=$1
win64_bin=$2
if [[ -z ${WQ_E2E_WINE:-} ]]; then
  echo "Wine scenarios run from scripts/test (WQ_E2E_WINE=1): skipped"
  exit 77
fi
# A run that asks for the Wine scenarios has built the programs: one missing is a failure, not a skip.
for program in mishapmail.exe mapi32_rec.dll; do
  if [[ ! -f $win64_bin/$program ]]; then
    echo "$program is missing from the win64 build ($win64_bin): FAILED"
    exit 1
  fi
done

source "$(dirname "$0")/../../../scripts/lib/wine.sh"
wq_wine_use_slot
[[ -n ${DISPLAY:-} && -f $WINEPREFIX/system.reg ]] || wq_wine_up

system_mapi=$WINEPREFIX/drive_c/windows/system32/mapi32.dll
saved=$(mktemp)
cp "$system_mapi" "$saved"
trap 'cp "$saved" "$system_mapi"; rm -f "$saved"' EXIT
cp "$win64_bin/mapi32_rec.dll" "$system_mapi"

"$e2e_program" --gtest_filter='Win64/*'
