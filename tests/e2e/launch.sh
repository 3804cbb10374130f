#!/bin/sh
# Starts the application for WebKitWebDriver and records how it ended, so a test can read the
# exit status of a process the driver launched.
"$MARQUILL_BIN" "$@"
status=$?
echo "$status" > "$MQ_EXIT_FILE.tmp" && mv "$MQ_EXIT_FILE.tmp" "$MQ_EXIT_FILE"
exit "$status"
