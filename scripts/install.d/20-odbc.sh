# The data source "quorbis": the SQLite ODBC driver with its database file in
# the system folder's odbc folder, beside odbcinst.ini and odbc.ini (the
# server finds them through ODBCSYSINI and ODBCINI). Made on first start only:
# existing ini files, such as an operator's data source on PostgreSQL, and an
# existing database keep their content. All of it is the installation's
# account's alone (a data source may hold a password).
set -euo pipefail
umask 077
root=${QUORBIS_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
dir="$QUORBIS_SYSTEM_DIR/odbc"
db="$dir/quorbis.db"
mkdir -p "$dir"
chmod 0700 "$dir"

driver=""
for candidate in /usr/lib/*/odbc/libsqlite3odbc.so /usr/lib/odbc/libsqlite3odbc.so; do
  [ -e "$candidate" ] && { driver=$candidate; break; }
done
[ -n "$driver" ] || { echo "20-odbc: the SQLite ODBC driver (libsqliteodbc) is not installed" >&2; exit 1; }

if [ ! -e "$dir/odbcinst.ini" ]; then
  cat >"$dir/odbcinst.ini.tmp" <<INI
[SQLite3]
Description = SQLite 3 ODBC driver
Driver = $driver
INI
  mv "$dir/odbcinst.ini.tmp" "$dir/odbcinst.ini"
fi

made_ini=no
if [ ! -e "$dir/odbc.ini" ]; then
  cat >"$dir/odbc.ini.tmp" <<INI
[quorbis]
Description = Quorbis server database
Driver = SQLite3
Database = $db
Timeout = 5000
INI
  mv "$dir/odbc.ini.tmp" "$dir/odbc.ini"
  made_ini=yes
fi

# The database is made only for the data source this step set up; a data
# source the operator pointed elsewhere gets its tables from the operator.
if [ ! -e "$db" ] && { [ "$made_ini" = yes ] || grep -Fqx "Database = $db" "$dir/odbc.ini"; }; then
  /usr/bin/python3 - "$db.tmp" "$root/data/schema/quorbis.sql" <<'PY'
import sqlite3, sys
connection = sqlite3.connect(sys.argv[1])
with open(sys.argv[2], encoding="utf-8") as script:
    connection.executescript(script.read())
connection.commit()
connection.close()
PY
  mv "$db.tmp" "$db"
  echo "20-odbc: made the data source \"quorbis\" with its database $db"
fi
for file in "$dir/odbcinst.ini" "$dir/odbc.ini" "$db"; do
  [ ! -f "$file" ] || chmod go= "$file"
done
