#!/usr/bin/env bash
# The upload bundle of dev.orsena:orsena for Maven Central, from what `mvn install` put into the
# local repository (scripts/jvm-package.sh runs it after the install): the consumer's POM, the jar,
# the sources jar and the javadoc jar, each signed with GnuPG and with its checksums, laid out as
# the repository lays them out, in one zip; then checked as the registry checks an upload
# (scripts/check-maven-bundle.py).
#
#   scripts/maven-bundle.sh VERSION OUT_DIR
#
# The signing key is the one of ORSENA_SIGNING_GNUPGHOME, a GnuPG home that holds the project's
# key; without it (CI) a throw-away key is made for the run, used for this bundle and removed with
# its home, so that the signatures are checked but prove nothing beyond the run. Writes
# OUT_DIR/central-bundle.zip and OUT_DIR/signing-key.asc (the public key that verifies it).
set -euo pipefail
cd "$(dirname "$0")/.."
version=$1
out=$2
repo=${MAVEN_REPOSITORY:-$HOME/.m2/repository}/dev/orsena/orsena/$version
mkdir -p "$out"
out=$(cd "$out" && pwd)

stage=$(mktemp -d)
throwaway=""
trap 'rm -rf "$stage" ${throwaway:+"$throwaway"}' EXIT
dir=$stage/dev/orsena/orsena/$version
mkdir -p "$dir"
for name in orsena-$version.pom orsena-$version.jar orsena-$version-sources.jar \
            orsena-$version-javadoc.jar; do
  [ -f "$repo/$name" ] || { echo "maven-bundle: $repo/$name is missing: run the install first" >&2; exit 1; }
  cp "$repo/$name" "$dir/"
done

if [ -n "${ORSENA_SIGNING_GNUPGHOME:-}" ]; then
  export GNUPGHOME=$ORSENA_SIGNING_GNUPGHOME
else
  throwaway=$(mktemp -d)
  chmod 700 "$throwaway"
  export GNUPGHOME=$throwaway
  gpg --batch --quiet --passphrase '' --quick-gen-key \
    "Orsena throw-away signing key for one CI run <ci@orsena.invalid>" rsa3072 sign 1d
fi
gpg --batch --armor --export >"$out/signing-key.asc"

for f in "$dir"/*; do
  gpg --batch --quiet --armor --detach-sign --output "$f.asc" "$f"
  for sum in md5 sha1 sha256 sha512; do
    "${sum}sum" "$f" | cut -d' ' -f1 | tr -d '\n' >"$f.$sum"
  done
done
rm -f "$out/central-bundle.zip"
(cd "$stage" && python3 -m zipfile -c "$out/central-bundle.zip" dev)
echo "maven-bundle: $out/central-bundle.zip"
python3 scripts/check-maven-bundle.py "$out/central-bundle.zip" --key "$out/signing-key.asc"
