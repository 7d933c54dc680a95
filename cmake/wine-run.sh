#!/usr/bin/env bash
# Runs a Windows program under wine for ctest: wine <program> [args], given as the first
# arguments. The program writes Windows line ends; the test discovery reads its listing line by
# line and would keep the carriage returns in the names. The exit code is the program's.
set -o pipefail
"$@" | sed 's/\r$//'
