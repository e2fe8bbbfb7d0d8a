#!/bin/sh
# Started by WebKitWebDriver in place of the program: runs the real binary
# with the driver's arguments and records how it ended, so tests can check
# the exit status of a program they did not start themselves.
"$BORVANE_STUDIO_REAL_BINARY" "$@"
status=$?
echo "$status" > "$BORVANE_STUDIO_EXIT_STATUS_FILE.part"
mv "$BORVANE_STUDIO_EXIT_STATUS_FILE.part" "$BORVANE_STUDIO_EXIT_STATUS_FILE"
exit "$status"
