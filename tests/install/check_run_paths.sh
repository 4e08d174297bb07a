#!/bin/bash
# No program or library of the build has an empty entry in its run path: the
# loader reads an empty entry as the current directory, so a library left
# in the user's folder would be loaded.
#   check_run_paths.sh BUILD_DIR
set -u
build="$1"
command -v readelf >/dev/null || { echo "readelf is missing"; exit 77; }
bad=0
checked=0
for file in "$build"/bin/* "$build"/tests-bin/*; do
  [ -f "$file" ] || continue
  head -c 4 "$file" 2>/dev/null | grep -q 'ELF' || continue
  checked=$((checked + 1))
  path="$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')"
  [ -z "$path" ] && continue
  case ":$path:" in
    *::*) echo "empty run path entry in $file: [$path]"; bad=1 ;;
  esac
done
echo "$checked ELF files checked"
exit $bad
