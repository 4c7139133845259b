# Sourced by the bench scripts.

# The median of numbers on standard input, one per line.
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# ImageMagick's Debian policy caps pictures at 128 Mpixels and sends
# anything past 256 MiB to a disk cache; a private configuration directory
# under $1 raises those limits for these runs only.
raise_magick_limits() {
  export MAGICK_CONFIGURE_PATH="$1/magick-config"
  mkdir -p "$MAGICK_CONFIGURE_PATH"
  cat > "$MAGICK_CONFIGURE_PATH/policy.xml" <<'EOF'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="1GP"/>
  <policy domain="resource" name="disk" value="32GiB"/>
</policymap>
EOF
}

# Runs the commands in CMDS $1 times each, interleaved (A B C A B C ...), so
# that load from other work falls on every command alike; each run is timed
# into $D/time.txt. Fills the caller's wall[i] and cpu[i] (the figures of
# command i, space-separated) and peak[i] (its largest resident size, KB).
# With a second argument, a run longer than that many seconds makes this
# round the last.
time_interleaved() {
  local runs=$1 longest=${2:-} n=${#CMDS[@]} i r e u s m
  for ((i = 0; i < n; i++)); do wall[i]=""; cpu[i]=""; peak[i]=0; done
  for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < n; i++)); do
      /usr/bin/time -o "$D/time.txt" -f '%e %U %S %M' bash -c "${CMDS[i]}" >/dev/null 2>&1 || true
      read -r e u s m < <(tail -1 "$D/time.txt")
      wall[i]+="$e "
      cpu[i]+="$(awk -v u="$u" -v s="$s" 'BEGIN {printf "%.2f", u + s}') "
      [ "$m" -gt "${peak[i]}" ] && peak[i]=$m
      [ -n "$longest" ] && awk -v t="$e" -v l="$longest" 'BEGIN { exit !(t > l) }' && runs=1
    done
  done
  return 0
}
