#!/bin/sh
# Installs into PREFIX (emptied first), uninstalls with the command docs/installing.md gives,
# DIR replaced by PREFIX, and fails if any file or a folder of the package is left.
# Usage: uninstall_check.sh CMAKE BUILD_DIR PREFIX PACKAGE SOURCE_DIR
cmake=$1 build=$2 prefix=$3 package=$4 source=$5
command=$(grep -o '`xargs [^`]*`' "$source/docs/installing.md" | tr -d '`')
[ -n "$command" ] || { echo "no uninstall command in docs/installing.md"; exit 1; }
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || exit 1
list="$prefix/share/doc/$package/installed-files"
grep -q "^$prefix/bin/" "$list" || { echo "no program in $list"; exit 1; }
DIR=$prefix sh -c "$(printf '%s\n' "$command" | sed 's/DIR/${DIR}/g')" || { echo "failed: $command"; exit 1; }
left=$(find "$prefix" -type f -o -type d -name "$package")
rm -rf "$prefix"
[ -z "$left" ] || { echo "left behind:"; echo "$left"; exit 1; }
