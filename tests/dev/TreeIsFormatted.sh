#!/usr/bin/env bash
# Every C++ file of the tree is as .clang-format lays it out, so a diff shows only real changes.
# Usage: TreeIsFormatted.sh SOURCE_ROOT CLANG_FORMAT
set -euo pipefail
root="$1" format="$2"
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.h')
else
  mapfile -t files < <(find base engine protocol rules game server apps tests bench -name '*.cpp' -o -name '*.hpp' -o -name '*.h')
fi
# clang-format names each file it would change in its warnings ("FILE:LINE:COL: error: ...").
mapfile -t bad < <(printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" "$format" --dry-run -Werror 2>&1 \
  | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ ${#bad[@]} -gt 0 ]; then
  echo "not formatted (run: $format -i FILE): ${bad[*]}" >&2
  exit 1
fi
echo "${#files[@]} files formatted"
