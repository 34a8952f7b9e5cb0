#!/bin/bash
# After the host-only release block: the same check as after the full
# release's, a Maven consumer with the front page's <dependency>.
exec bash "$(dirname "$0")/release_install.sh"
