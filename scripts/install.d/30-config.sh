# The default configuration, written on the first start only: the template
# from data/config with the real folders of this installation under ./var/,
# as "default.xml" and as the initial "backup.xml", plus the folders it names.
# The configuration (it holds the mail password) and the log folder (file
# names and senders) are the installation's account's alone.
set -euo pipefail
config_dir="$QUORBIS_SYSTEM_DIR/TarnwellQuorbis"
var="$QUORBIS_ROOT/var"
for file in "$config_dir/default.xml" "$config_dir/backup.xml"; do
  [ ! -f "$file" ] || chmod go= "$file"
done
[ ! -d "$var/log" ] || chmod 0700 "$var/log"
[ -e "$config_dir/default.xml" ] && exit 0

mkdir -p "$config_dir"
for folder in log failed processed results watch/in watch/out mail/in mail/out; do
  mkdir -p "$var/$folder"
done
chmod 0700 "$var/log"

# The path as XML text, then as a sed replacement.
xml_var=$(printf '%s' "$var" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g')
sed_var=$(printf '%s' "$xml_var" | sed -e 's/[\\&|]/\\&/g')
tmp=$(mktemp "$config_dir/default.xml.XXXXXX")
sed -e "s|@QUORBIS_VAR@|$sed_var|g" "$QUORBIS_ROOT/data/config/default.xml" >"$tmp"
chmod 0600 "$tmp"
[ -e "$config_dir/backup.xml" ] || cp "$tmp" "$config_dir/backup.xml"
mv "$tmp" "$config_dir/default.xml"
echo "Default configuration written to $config_dir/default.xml"
