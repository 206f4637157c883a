#!/bin/sh
# The manual pages render without a single warning: groff with every warning
# on (-ww), its preprocessors for UTF-8 and tables, and man -l as a reader
# runs it, with its warnings on. Pages may be gzip-compressed, as installed.
#   check_man_pages.sh PAGE...
failed=0
for page in "$@"; do
  messages=$(gzip -dcf "$page" | groff -k -t -ww -man -z 2>&1) || failed=1
  if [ -n "$messages" ]; then echo "groff -ww on $page:"; echo "$messages"; failed=1; fi
  if command -v man >/dev/null 2>&1; then
    messages=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || failed=1
    if [ -n "$messages" ]; then echo "man -l on $page:"; echo "$messages"; failed=1; fi
  fi
  [ "$failed" -eq 0 ] && echo "$page: no warnings"
done
exit $failed
