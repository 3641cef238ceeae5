#!/usr/bin/env bash
# Makes a release: builds and tests every platform the project builds, then writes to dist/ one
# archive per platform, foldfir-VERSION-PLATFORM.tar.gz (.zip for Windows), each holding the
# plug-in, a short user README, LICENSE and CHANGELOG.md, and dist/SHA256SUMS for the archives.
#
#   tools/package.sh                  build and test every platform, then package the work tree
#   tools/package.sh --skip-tests     build only the plug-ins and the digest programs that check
#                                     them, run no suite (for a tree whose suites have run already)
#   tools/package.sh --release VERSION
#                                     rebuild a published release: the commit that CHANGELOG.md
#                                     names for VERSION, exported from git into a scratch folder and
#                                     packaged there by its own tools/package.sh --skip-tests; its
#                                     archives go to dist/ and must have the SHA-256 sums that
#                                     CHANGELOG.md lists for VERSION
#
# Two runs from the same commit give byte-identical archives wherever the checkout lies: the
# binaries are built with mapped paths (cmake/Reproducible.cmake), and every archive member has the
# commit's time (SOURCE_DATE_EPOCH, taken from git unless it is set), owner and group 0, a fixed
# mode, and comes in name order. Each archive is unpacked again and checked: its members, the
# version string in its plug-in, the error identifiers in its README, and the digest of its
# plug-in (the build's foldfir-digest on the unpacked file), which must be the build's own; all
# platforms' digests must agree. Any step that fails ends the script with a non-zero status and
# names what failed (for a suite, its failed tests). FOLDFIR_JOBS caps the parallel build and test
# jobs.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# One line per platform: its name in the archive's name, the preset that builds and tests it, and
# the archive's format.
platforms=(
  "linux-x86_64   default tar.gz"
  "windows-x86_64 windows zip"
  "linux-aarch64  arm64   tar.gz"
)

runTests=true
release=""
case "${1:-}" in
  "") ;;
  --skip-tests) runTests=false ;;
  --release) [ -n "${2:-}" ] || { echo "usage: $0 --release VERSION" >&2; exit 2; }; release=$2 ;;
  *) echo "usage: $0 [--skip-tests | --release VERSION]" >&2; exit 2 ;;
esac
jobs=${FOLDFIR_JOBS:-$(nproc 2>/dev/null || echo 2)}

fail() { echo "package.sh: $*" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The tests that failed in the last ctest run of a build folder: the first ten, separated by
# commas, and how many more there are.
failed_tests() {
  local list=$1/Testing/Temporary/LastTestsFailed.log
  [ -s "$list" ] || { echo "(ctest names none)"; return; }
  awk -F: '{ sub(/^[^:]*:/, "") }
           NR <= 10 { names = names (NR > 1 ? ", " : "") $0 }
           END { if (NR > 10) names = names " and " NR - 10 " more"; print names }' "$list"
}

# Configures, builds and (unless --skip-tests) tests one preset; sets folder to its build folder.
build_platform() {
  local preset=$1 configured
  configured=$(cmake --preset "$preset" 2>&1) || { echo "$configured" >&2; fail "configuring $preset failed"; }
  echo "$configured"
  folder=$(sed -n 's/^-- Build files have been written to: //p' <<<"$configured")
  [ -n "$folder" ] || fail "configuring $preset named no build folder"
  if $runTests; then
    cmake --build --preset "$preset" --parallel "$jobs" || fail "building $preset failed"
    ctest --preset "$preset" --parallel "$jobs" ||
      fail "the $preset suites failed: $(failed_tests "$folder")"
  else
    cmake --build --preset "$preset" --parallel "$jobs" --target foldfir_plugin foldfir_digest ||
      fail "building $preset's plug-in and digest program failed"
  fi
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

# Unpacks dist/NAME.FORMAT into a folder of its own; sets unpacked to that folder.
unpack_archive() {
  local name=$1 format=$2
  unpacked=$stage/unpacked/$1
  mkdir -p "$unpacked"
  case "$format" in
    tar.gz) tar -xzf "dist/$name.tar.gz" -C "$unpacked" ;;
    zip) /usr/bin/python3 -m zipfile -e "dist/$name.zip" "$unpacked" ;;
  esac
}

archive_members() {
  local name=$1 format=$2
  case "$format" in
    tar.gz) tar -tzf "dist/$name.tar.gz" ;;
    zip) /usr/bin/python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' \
           "dist/$name.zip" ;;
  esac
}

# Checks one written archive; sets archiveDigest to its plug-in's digest.
check_archive() {
  local name=$1 format=$2 pluginFile=$3 want got identifier identifiers own
  want=$(printf '%s\n' "$name/" "$name/CHANGELOG.md" "$name/LICENSE" "$name/README.md" \
           "$name/$pluginFile" | LC_ALL=C sort)
  got=$(archive_members "$name" "$format" | LC_ALL=C sort)
  [ "$got" = "$want" ] || fail "$name.$format holds $(echo $got), not $(echo $want)"
  unpack_archive "$name" "$format"
  strings -a "$unpacked/$name/$pluginFile" | grep -E "foldfir ${version//./\\.}\$" >/dev/null ||
    fail "the plug-in in $name.$format does not name version $version"
  mapfile -t identifiers < <(grep -oE '^\| `foldfir:[A-Za-z]+`' README.md | grep -oE 'foldfir:[A-Za-z]+')
  [ ${#identifiers[@]} -gt 0 ] || fail "README.md lists no error identifiers to check"
  for identifier in "${identifiers[@]}"; do
    grep -qF "$identifier" "$unpacked/$name/README.md" || fail "$name.$format's README lacks $identifier"
  done
  own=$(env -u FOLDFIR_PLUGIN "${digest[@]}" | tr -d '\r') || fail "the digest of $plugin failed"
  got=$(FOLDFIR_PLUGIN=$unpacked/$name/$pluginFile "${digest[@]}" | tr -d '\r') ||
    fail "the digest of the plug-in in $name.$format failed"
  [ "$got" = "$own" ] || fail "the plug-in in $name.$format gives $got, its build $own"
  archiveDigest=${got%%:*}
}

# The SHA-256 sums that CHANGELOG.md publishes for a release, in the form of SHA256SUMS, and the
# commit it was made from: the version's section says "Released from commit HASH" and lists the
# sums indented, one archive a line.
published_release() {
  local version=$1 section
  section=$(awk -v heading="## $version" '$0 == heading { on = 1; next } /^## / { on = 0 } on' \
    CHANGELOG.md)
  [ -n "$section" ] || fail "CHANGELOG.md has no section '## $version'"
  releaseCommit=$(sed -nE 's/^Released from commit `([0-9a-f]{40})`.*/\1/p' <<<"$section")
  [ -n "$releaseCommit" ] || fail "CHANGELOG.md names no commit for $version"
  publishedSums=$(sed -nE 's/^    ([0-9a-f]{64}  foldfir-.*)$/\1/p' <<<"$section")
  [ -n "$publishedSums" ] || fail "CHANGELOG.md lists no SHA-256 sums for $version"
}

# Rebuilds the archives of a published release from its commit into dist/ and compares their sums
# with the published ones.
rebuild_release() {
  local version=$1 source status=0
  published_release "$version"
  git cat-file -e "$releaseCommit^{commit}" 2>/dev/null ||
    fail "commit $releaseCommit of $version is not in this repository"
  source=$stage/foldfir-$version
  mkdir -p "$source"
  git archive "$releaseCommit" | tar -xf - -C "$source"
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$releaseCommit")
  export SOURCE_DATE_EPOCH
  echo "==> $version from commit $releaseCommit, in $source"
  FOLDFIR_JOBS=$jobs "$source/tools/package.sh" --skip-tests || status=$?
  if [ -d "$source/build/windows/wine" ]; then
    tools/wineRun.sh --prefix "$source/build/windows/wine" --stop || true
  fi
  [ "$status" -eq 0 ] || fail "packaging $version from its commit failed"
  rm -rf dist
  cp -r "$source/dist" dist
  if [ "$(cat dist/SHA256SUMS)" != "$publishedSums" ]; then
    diff <(echo "$publishedSums") dist/SHA256SUMS >&2 || true
    fail "the rebuilt archives of $version differ from the published sums (above: < published, > rebuilt)"
  fi
  echo "dist/ (release $version rebuilt from $releaseCommit): the published SHA-256 sums"
  sed 's/^/  sha256 /' dist/SHA256SUMS
}

if [ -n "$release" ]; then
  rebuild_release "$release"
  exit 0
fi

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || fail "no commit to date the archives by"
  status=$(git status --porcelain) || fail "git cannot read the work tree's status"
  [ -z "$status" ] || echo "package.sh: warning: uncommitted changes, which the archives hold" >&2
fi
export SOURCE_DATE_EPOCH

rm -rf dist
mkdir dist
summary=()
digests=()
for line in "${platforms[@]}"; do
  read -r platform preset format <<<"$line"
  echo "==> $platform ($preset)"
  build_platform "$preset"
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
  check_archive "$name" "$format" "$pluginFile"
  digests+=("$archiveDigest")
  summary+=("$name.$format $(stat -c %s "dist/$name.$format") bytes, plug-in $archiveDigest")
done

[ "$(printf '%s\n' "${digests[@]}" | sort -u | wc -l)" -eq 1 ] ||
  fail "the platforms' plug-ins give different digests: ${digests[*]}"
(cd dist && LC_ALL=C sha256sum -- foldfir-* >SHA256SUMS)

echo "dist/ ($(if $runTests; then echo "suites run"; else echo "suites skipped"; fi)):"
printf '  %s\n' "${summary[@]}"
sed 's/^/  sha256 /' dist/SHA256SUMS
