#!/usr/bin/env bash
# Makes a release: builds and tests every platform the project builds, then writes to dist/ one
# archive per platform, foldfir-VERSION-PLATFORM.tar.gz (.zip for Windows), each holding the
# plug-in, a short user README, LICENSE and CHANGELOG.md, and dist/SHA256SUMS for the archives.
#
#   tools/package.sh                build and test every platform, then package
#   tools/package.sh --skip-tests   build only the plug-ins and the digest programs that check them,
#                                   run no suite (for a tree whose suites have run already)
#
# Two runs from the same commit give byte-identical archives wherever the checkout lies: the
# binaries are built with mapped paths (cmake/Reproducible.cmake), and every archive member has the
# commit's time (SOURCE_DATE_EPOCH, taken from git unless it is set), owner and group 0, a fixed
# mode, and comes in name order. Each archive is unpacked again and checked: its members, the
# version string in its plug-in, the error identifiers in its README, and the digest of its
# plug-in (the build's foldfir-digest on the unpacked file), which must be the build's own; all
# platforms' digests must agree. FOLDFIR_JOBS caps the parallel build and test jobs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# One line per platform: its name in the archive's name, the preset that builds and tests it, and
# the archive's format.
platforms=(
  "linux-x86_64   default tar.gz"
  "windows-x86_64 windows zip"
  "linux-aarch64  arm64   tar.gz"
)

runTests=true
case "${1:-}" in
  "") ;;
  --skip-tests) runTests=false ;;
  *) echo "usage: $0 [--skip-tests]" >&2; exit 2 ;;
esac
jobs=${FOLDFIR_JOBS:-$(nproc 2>/dev/null || echo 2)}

fail() { echo "package.sh: $*" >&2; exit 1; }

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || fail "no commit to date the release by"
  [ -z "$(git status --porcelain)" ] ||
    echo "package.sh: warning: uncommitted changes, which the archives hold" >&2
fi
export SOURCE_DATE_EPOCH

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# Configures, builds and (unless --skip-tests) tests one preset; prints the build folder.
build_platform() {
  local preset=$1 configured folder
  configured=$(cmake --preset "$preset" 2>&1) || { echo "$configured" >&2; fail "configuring $preset failed"; }
  echo "$configured" >&2
  folder=$(sed -n 's/^-- Build files have been written to: //p' <<<"$configured")
  [ -n "$folder" ] || fail "configuring $preset named no build folder"
  if $runTests; then
    cmake --build --preset "$preset" --parallel "$jobs" >&2
    ctest --preset "$preset" --parallel "$jobs" >&2
  else
    cmake --build --preset "$preset" --parallel "$jobs" --target foldfir_plugin foldfir_digest >&2
  fi
  echo "$folder"
}

# The libraries a plug-in loads, one a line, each with the newest symbol version it needs from it
# (ELF), or the DLLs it imports from, the host's named (Windows).
runtime_needs() {
  local plugin=$1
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

# The user README of one archive, from tools/userReadme.md.in.
user_readme() {
  local platform=$1 pluginFile=$2 archive=$3 versionCheck line needs
  needs=$(runtime_needs "$plugin" | sed 's/^/   - /')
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
  done <tools/userReadme.md.in
}

# Writes dist/NAME.FORMAT from the staged folder NAME.
write_archive() {
  local name=$1 format=$2
  case "$format" in
    tar.gz)
      tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
        --format=gnu -C "$stage" -cf - "$name" | gzip -n -9 >"dist/$name.tar.gz" ;;
    zip) /usr/bin/python3 tools/zipFolder.py "dist/$name.zip" "$stage" "$name" ;;
    *) fail "no archive format $format" ;;
  esac
}

# Unpacks dist/NAME.FORMAT into a folder of its own and prints that folder's path.
unpack_archive() {
  local name=$1 format=$2 into=$stage/unpacked/$1
  mkdir -p "$into"
  case "$format" in
    tar.gz) tar -xzf "dist/$name.tar.gz" -C "$into" ;;
    zip) /usr/bin/python3 -m zipfile -e "dist/$name.zip" "$into" ;;
  esac
  echo "$into"
}

archive_members() {
  local name=$1 format=$2
  case "$format" in
    tar.gz) tar -tzf "dist/$name.tar.gz" ;;
    zip) /usr/bin/python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' \
           "dist/$name.zip" ;;
  esac
}

# Checks one written archive; prints its plug-in's digest.
check_archive() {
  local name=$1 format=$2 pluginFile=$3 unpacked want got identifier own
  want=$(printf '%s\n' "$name/" "$name/CHANGELOG.md" "$name/LICENSE" "$name/README.md" \
           "$name/$pluginFile" | LC_ALL=C sort)
  got=$(archive_members "$name" "$format" | LC_ALL=C sort)
  [ "$got" = "$want" ] || fail "$name.$format holds $(echo $got), not $(echo $want)"
  unpacked=$(unpack_archive "$name" "$format")/$name
  strings -a "$unpacked/$pluginFile" | grep -E "foldfir ${version//./\\.}\$" >/dev/null ||
    fail "the plug-in in $name.$format does not name version $version"
  for identifier in $(grep -oE '^\| `foldfir:[A-Za-z]+`' README.md | grep -oE 'foldfir:[A-Za-z]+'); do
    grep -qF "$identifier" "$unpacked/README.md" || fail "$name.$format's README lacks $identifier"
  done
  own=$(env -u FOLDFIR_PLUGIN "${digest[@]}" | tr -d '\r') || fail "the digest of $plugin failed"
  got=$(FOLDFIR_PLUGIN=$unpacked/$pluginFile "${digest[@]}" | tr -d '\r') ||
    fail "the digest of the plug-in in $name.$format failed"
  [ "$got" = "$own" ] || fail "the plug-in in $name.$format gives $got, its build $own"
  echo "${got%%:*}"
}

rm -rf dist
mkdir dist
summary=()
digests=()
for line in "${platforms[@]}"; do
  read -r platform preset format <<<"$line"
  echo "==> $platform ($preset)" >&2
  folder=$(build_platform "$preset")
  # shellcheck source=/dev/null
  source "$folder/releaseFacts.sh"  # version, plugin, objdump, digest
  name=foldfir-$version-$platform
  pluginFile=$(basename "$plugin")
  mkdir "$stage/$name"
  cp "$plugin" "$stage/$name/$pluginFile"
  cp LICENSE CHANGELOG.md "$stage/$name/"
  user_readme "$platform" "$pluginFile" "$name.$format" >"$stage/$name/README.md"
  chmod 0755 "$stage/$name" "$stage/$name/$pluginFile"
  chmod 0644 "$stage/$name/README.md" "$stage/$name/LICENSE" "$stage/$name/CHANGELOG.md"
  write_archive "$name" "$format"
  digestLine=$(check_archive "$name" "$format" "$pluginFile")
  digests+=("$digestLine")
  summary+=("$name.$format $(stat -c %s "dist/$name.$format") bytes, plug-in $digestLine")
done

[ "$(printf '%s\n' "${digests[@]}" | sort -u | wc -l)" -eq 1 ] ||
  fail "the platforms' plug-ins give different digests: ${digests[*]}"
(cd dist && LC_ALL=C sha256sum -- foldfir-* >SHA256SUMS)

echo "dist/ ($(if $runTests; then echo "suites run"; else echo "suites skipped"; fi)):"
printf '  %s\n' "${summary[@]}"
sed 's/^/  sha256 /' dist/SHA256SUMS
