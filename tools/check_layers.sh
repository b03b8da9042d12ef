#!/usr/bin/env bash
# Fails when an include in src/ points up the layers or across them:
#   base/            includes nothing of ours but base/
#   process/         base/ and process/
#   replace/         base/ and replace/ (the durable replacement, which
#                    knows nothing of the layers above it)
#   entry/           base/ and entry/
#   page/            base/, process/, replace/ and page/
#   src/*, reloadcursors/  anything (the command line and main)
# Layers that only point down leave no room for an include cycle.
set -euo pipefail
cd "$(dirname "$0")/../src"
allowed() {  # the including file's layer, the included path
  case "$1:$2" in
    base:base/*) return 0 ;;
    process:base/* | process:process/*) return 0 ;;
    replace:base/* | replace:replace/*) return 0 ;;
    entry:base/* | entry:entry/*) return 0 ;;
    page:base/* | page:process/* | page:replace/* | page:page/*) return 0 ;;
    top:*) return 0 ;;
  esac
  return 1
}
bad=0
checked=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
while IFS= read -r file; do
  case "$file" in
    */*) layer=${file%%/*} ;;
    *) layer=top ;;
  esac
  [ "$layer" = reloadcursors ] && layer=top
  while IFS= read -r included; do
    checked=$((checked + 1))
    echo "$file $included" >>"$edges"
    if ! allowed "$layer" "$included"; then
      echo "layer violation: $file includes \"$included\""
      bad=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)
if [ "$checked" -eq 0 ]; then
  echo "no include was checked: is this the source tree?"
  exit 1
fi
# Within a layer too: tsort names the files of any cycle.
if ! tsort "$edges" >/dev/null 2>"$edges.loops"; then
  echo "include cycle:"
  cat "$edges.loops"
  bad=1
fi
rm -f "$edges.loops"
[ "$bad" -eq 0 ] && echo "layers: $checked includes, none points up, no cycle"
exit "$bad"
