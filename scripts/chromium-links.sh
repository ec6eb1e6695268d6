#!/usr/bin/env bash
# Makes the browser paths the bot engine starts Chrome through, relative to its working folder:
#   <dir>/chromium/linux/chrome-wrapper       -> /usr/bin/chromium
#   <dir>/chromium/driver/linux/chromedriver  -> /usr/bin/chromedriver
# A path that already exists (a link or a browser of the user's own) is left as it is.
set -euo pipefail
dir=${1:?usage: chromium-links.sh <working folder>}
link() {
  local target=$1 path=$2
  if [ -e "$path" ] || [ -L "$path" ]; then return 0; fi
  mkdir -p "$(dirname "$path")"
  ln -s "$target" "$path"
}
link /usr/bin/chromium "$dir/chromium/linux/chrome-wrapper"
link /usr/bin/chromedriver "$dir/chromium/driver/linux/chromedriver"
