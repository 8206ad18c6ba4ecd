#!/usr/bin/env bash
# ./dev play builds racer and racer-server: cmake, dpkg-query and the game are stand-ins that
# record what they were asked, so nothing is built or installed.
set -euo pipefail
ROOT="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/build/release/apps"
touch "$work/build/release/build.ninja"
cat > "$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "$*" >> "$CALLS"
STUB
cat > "$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
printf 'install ok installed'
STUB
cat > "$work/build/release/apps/racer" <<'STUB'
#!/usr/bin/env bash
echo "racer $*" >> "$CALLS"
STUB
chmod +x "$work/bin/cmake" "$work/bin/dpkg-query" "$work/build/release/apps/racer"

CALLS="$work/calls" PATH="$work/bin:$PATH" RACER_BUILD_ROOT="$work/build" DISPLAY= WAYLAND_DISPLAY= \
  "$ROOT/dev" play 2>/dev/null
build="$(grep -- '--build' "$work/calls" || true)"
for target in racer racer-server; do
  if ! grep -qE -- "--target( [^ ]+)* $target( |\$)" <<<"$build"; then
    echo "dev play did not build $target: $build"
    exit 1
  fi
done
run="$(grep '^racer ' "$work/calls" || true)"
if ! grep -q -- '--headless' <<<"$run" || ! grep -q -- '--autoplay' <<<"$run"; then
  echo "dev play did not start racer headless with autoplay: $run"
  exit 1
fi
echo "dev play builds racer and racer-server, then starts racer"
