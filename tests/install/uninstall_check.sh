#!/bin/sh
# Installs into PREFIX (emptied first), uninstalls as the README says, and fails if any file
# is left. Usage: uninstall_check.sh CMAKE BUILD_DIR PREFIX PACKAGE
cmake=$1 build=$2 prefix=$3 package=$4
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || exit 1
list="$prefix/share/doc/$package/installed-files"
grep -q "^$prefix/bin/" "$list" || { echo "no program in $list"; exit 1; }
xargs rm -f < "$list"
left=$(find "$prefix" -type f)
rm -rf "$prefix"
[ -z "$left" ] || { echo "left behind:"; echo "$left"; exit 1; }
