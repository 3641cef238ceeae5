#!/usr/bin/env bash
# Prints the user README of one release archive, from tools/release/userReadme.md.in: the
# archive's version, platform and files, the libraries its plug-in needs, how to see the plug-in's
# version, and the README's section on the call (its inputs, outputs, error identifiers and
# example).
#
#   tools/release/userReadme.sh FACTS PLATFORM ARCHIVE
#
# FACTS is the build's releaseFacts.sh (cmake/ReleaseFacts.cmake: version, plugin, objdump),
# ARCHIVE the archive's file name.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

[ $# -eq 3 ] || { echo "usage: $0 FACTS PLATFORM ARCHIVE" >&2; exit 2; }
facts=$1 platform=$2 archive=$3
# shellcheck source=/dev/null
source "$facts"  # version, plugin, objdump
pluginFile=$(basename "$plugin")

# The libraries a plug-in loads, one a line, each with the newest symbol version it needs from it
# (ELF), or the DLLs it imports from, the host's named (Windows).
runtime_needs() {
  if readelf -h "$plugin" >/dev/null 2>&1; then
    readelf -V -W "$plugin" | awk '
      /^Version needs section/ { needs = 1; next }
      /^Version .* section/ { needs = 0 }
      needs && $4 == "File:" { file = $5; files[++count] = file; next }
      needs && $2 == "Name:" { versions[file] = versions[file] " " $3 }
      END { for (i = 1; i <= count; ++i) print files[i] versions[files[i]] }' |
      while read -r file names; do
        newest=$(tr ' ' '\n' <<<"$names" | sort -V | tail -n 1)
        printf '`%s` (%s or newer)\n' "$file" "$newest"
      done
  else
    # The DLL the array library's functions (ov...) come from is the host's.
    "$objdump" -p "$plugin" | awk '
      /DLL Name:/ { dll = $3; dlls[++count] = dll; next }
      dll != "" && NF == 0 { dll = "" }
      dll != "" && $NF ~ /^ov[A-Z]/ { host[dll] = 1 }
      END {
        for (i = 1; i <= count; ++i) {
          printf "`%s`%s\n", dlls[i], (dlls[i] in host ? " (the host'"'"'s)" : "")
        }
      }'
  fi
}

# The README's section on the call: the inputs, the outputs, the error identifiers and the example,
# up to the part for C++ host programs.
call_section() {
  awk '/^## Calling the plug-in$/ { on = 1 } /^From a C\+\+ host program/ { on = 0 } on' README.md
}

needs=$(runtime_needs | sed 's/^/   - /')
case "$pluginFile" in
  *.dll) versionCheck="The file's properties (Details) show its version, $version." ;;
  *) versionCheck="\`strings $pluginFile | grep 'foldfir $version'\` finds its version." ;;
esac
while IFS= read -r line; do
  if [ "$line" = "@CALL@" ]; then
    call_section
    continue
  fi
  line=${line//@VERSION@/$version}
  line=${line//@PLATFORM@/$platform}
  line=${line//@PLUGIN@/$pluginFile}
  line=${line//@ARCHIVE@/$archive}
  line=${line//@NEEDS@/$needs}
  line=${line//@VERSION_CHECK@/$versionCheck}
  printf '%s\n' "$line"
done <tools/release/userReadme.md.in
