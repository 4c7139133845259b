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
