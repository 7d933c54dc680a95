#!/bin/sh
# Installer of the Lanternfly Demo: checks the extracted files and leaves a log beside them.
log=LanternflyDemo_Setup.log
if [ -f Data/game.ini ] && [ -f Music/tracks.txt ]; then
  result="installed"
else
  result="files missing"
fi
echo "Lanternfly Demo setup: $result in $(pwd) at $(date -u '+%Y-%m-%d %H:%M:%S UTC')" | tee -a "$log"
