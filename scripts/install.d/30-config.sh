# The default configuration, written on the first start only: the template
# from data/config with the real folders of this installation under ./var/,
# as "default.xml" and as the initial "backup.xml", plus the folders it names.
set -euo pipefail
config_dir="$QUORBIS_SYSTEM_DIR/TarnwellQuorbis"
var="$QUORBIS_ROOT/var"
[ -e "$config_dir/default.xml" ] && exit 0

mkdir -p "$config_dir"
for folder in log failed processed results watch/in watch/out mail/in mail/out; do
  mkdir -p "$var/$folder"
done

# The path as XML text, then as a sed replacement.
xml_var=$(printf '%s' "$var" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g')
sed_var=$(printf '%s' "$xml_var" | sed -e 's/[\\&|]/\\&/g')
tmp=$(mktemp "$config_dir/default.xml.XXXXXX")
sed -e "s|@QUORBIS_VAR@|$sed_var|g" "$QUORBIS_ROOT/data/config/default.xml" >"$tmp"
chmod 0644 "$tmp"
[ -e "$config_dir/backup.xml" ] || cp "$tmp" "$config_dir/backup.xml"
mv "$tmp" "$config_dir/default.xml"
echo "Default configuration written to $config_dir/default.xml"
