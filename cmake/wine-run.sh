#!/usr/bin/env bash
# Runs a Windows program under wine for ctest: wine <program> [args], given as the arguments.
# The program writes Windows line ends; the test discovery reads its listing line by line and
# would keep the carriage returns in the names. Its output goes through files, not pipes: the
# helper processes wine starts inherit the descriptors and outlive the program, and a reader of
# a pipe would wait for them. The exit code is the program's.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$@" >"$dir/out" 2>"$dir/err"
status=$?
sed 's/\r$//' "$dir/out"
sed 's/\r$//' "$dir/err" >&2
exit $status
