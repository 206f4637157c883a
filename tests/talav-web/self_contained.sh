#!/bin/sh
# The page loads nothing from elsewhere: its own files name no address, its
# style sheets no url() with a host, and xterm.js no address in a string.
#   self_contained.sh WEB_SOURCE_DIR
set -u
web=$1 failed=0
if grep -nE '(https?|wss?)://' "$web/index.html" "$web/talav-web.js" "$web/talav-web.css"; then
  echo "the page names an address elsewhere"; failed=1
fi
if grep -nE 'url\([^)]*//' "$web/talav-web.css" "$web/vendor/xterm/xterm.css"; then
  echo "a style sheet loads from elsewhere"; failed=1
fi
if grep -oE "[\"'\`](https?|wss?)://[^\"'\`]*" "$web/vendor/xterm/xterm.js"; then
  echo "xterm.js names an address"; failed=1
fi
[ "$failed" -eq 0 ] && echo "the page and xterm.js load nothing from elsewhere"
exit $failed
