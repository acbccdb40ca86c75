#!/bin/sh
# Starts the setup application from its own folder, where it finds HostPayload/ and Info.json.
here=$(dirname "$(readlink -f "$0")")
exec "$here/../lib/pelko-host-setup/pelko-host-setup" "$@"
