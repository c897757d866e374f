#!/bin/sh
# Stands in for the real installer in the demo: records how it was started.
log="${TMPDIR:-/tmp}/quarnel-demo-installer.log"
printf '%s started with:' "$(date)" >> "$log"
printf ' %s' "$@" >> "$log"
printf '\n' >> "$log"
