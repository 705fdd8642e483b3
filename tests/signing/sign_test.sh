#!/usr/bin/env bash
# scripts/sign.sh with a throwaway root and the certificates it issues, made by openssl at test
# time in build-win/signing-test/ (never in the tree):
# - the signed program verifies against that root, and not against another one;
# - taken out of the signed zip, it passes the smoke test under Wine and the binary check, and
#   copies of it that each lack one property fail exactly that check;
# - its signature removed, it is the unsigned program byte for byte (and the one --reference
#   names: the reproducible build);
# - the signed zip is the unsigned one's twin but for dienste.exe, and matches its .sha256;
# - one byte changed in the signed program, verification fails;
# - each bad input gives one line and a non-zero exit code, and leaves build-win/ as it was;
# - the password never shows in what sign.sh prints.
# Afterwards build-win/dienste.exe and the zip are the unsigned ones again, whatever happened.
# Needs build-win/ built and packed (scripts/test.sh does both before).
# Usage: bash tests/signing/sign_test.sh [--reference UNSIGNED-dienste.exe]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build="build-win"
dir=$build/signing-test
program=$build/dienste.exe
reference=""
if [ $# -gt 0 ]; then
    { [ "$1" = --reference ] && [ $# -eq 2 ]; } || { echo "usage: $0 [--reference FILE]" >&2; exit 2; }
    reference=$2
fi
unset DIENSTE_SIGN_PASSWORD

fail() {
    echo "signing test: $*" >&2
    exit 1
}
indent() {
    sed 's/^/  /'
}

shopt -s nullglob
zips=("$build"/dienste-*-win64.zip)
{ [ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}.sha256" ] && [ -f "$program" ]; } \
    || fail "no dienste.exe and package in $build: bash scripts/build.sh, then (cd $build && cpack -G ZIP)"
zip=${zips[0]}
zip_name=$(basename "$zip")
probe=$(mktemp -d)
if osslsigncode extract-signature -in "$program" -out "$probe/signature" >/dev/null 2>&1; then
    rm -rf "$probe"
    fail "$program is signed already: build it again first"
fi
rm -rf "$probe"

rm -rf "$dir"
mkdir -p "$dir/unsigned"
cp -p "$program" "$zip" "$zip.sha256" "$dir/unsigned/"
restore() {
    cp -p "$dir/unsigned/dienste.exe" "$program"
    cp -p "$dir/unsigned/$zip_name" "$dir/unsigned/$zip_name.sha256" "$build/"
}
trap restore EXIT

files() {
    sha256sum "$program" "$zip" "$zip.sha256"
}
# The files, and what else lies in build-win/ (a temporary file left behind, say).
state() {
    files
    ls -A "$build"
}
initial=$(files)

# ---- the certificates --------------------------------------------------------------------------
quiet() {
    local output
    output=$("$@" 2>&1) || { echo "$output" >&2; fail "failed: $*"; }
}
(
    umask 077
    cd "$dir"
    openssl rand -hex 16 >password
    openssl rand -hex 16 >wrong-password
    mkdir issued
    : >index.txt
    echo 1000 >serial
    cat >ca.cnf <<'CONFIG'
[ca]
default_ca = throwaway

[throwaway]
dir = .
database = index.txt
new_certs_dir = issued
serial = serial
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none

[anything]
commonName = supplied

[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[code_signing]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[server_only]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CONFIG
    for name in root other-root; do
        quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.crt" \
            -days 2 -subj "/CN=Dienste throwaway $name" -config ca.cnf -extensions root
    done
    quiet openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
        -subj "/CN=Dienste throwaway signer"
    # One key, several certificates for it; each with the root in its PKCS#12 file.
    issue() {
        local name=$1 extensions=$2
        shift 2
        quiet openssl ca -batch -config ca.cnf -notext -cert root.crt -keyfile root.key \
            -in signer.csr -out "$name.crt" -extensions "$extensions" "$@"
        quiet openssl pkcs12 -export -inkey signer.key -in "$name.crt" -certfile root.crt \
            -out "$name.pfx" -passout file:password
    }
    issue signer code_signing -days 2
    issue server server_only -days 2
    issue expired code_signing -startdate 20200101000000Z -enddate 20200102000000Z
    issue future code_signing -startdate 20990101000000Z -enddate 20990102000000Z
)
password=""
IFS= read -r password <"$dir/password"
[ -n "$password" ] || fail "no throwaway password made"

# ---- sign.sh -----------------------------------------------------------------------------------
# Its output (both streams) in $out, its exit code in $rc.
run_sign() {
    rc=0
    out=$(bash scripts/sign.sh "$@" 2>&1) || rc=$?
    if grep -qF -- "$password" <<<"$out"; then
        fail "sign.sh $*: printed the password"
    fi
}
refused() {
    local word=$1 before
    shift
    before=$(state)
    run_sign "$@"
    [ "$rc" -ne 0 ] || fail "sign.sh $*: exit code 0; expected a refusal"
    [ "$(wc -l <<<"$out")" -eq 1 ] || fail "sign.sh $*: not one line but:"$'\n'"$out"
    grep -qi -- "$word" <<<"$out" || fail "sign.sh $*: \"$out\" does not say \"$word\""
    [ "$(state)" = "$before" ] || fail "sign.sh $*: build-win/ changed"
    echo "  exit code $rc: $out"
}

echo "bad inputs, unsigned program (each: one line, exit code, program, zip and .sha256 unchanged):"
refused "not found" "$dir/missing.pfx" --password-file "$dir/password"
refused "cannot be read" "$dir/issued" --password-file "$dir/password"
if [ "$(id -u)" -ne 0 ]; then
    # Root reads a file of mode 000 all the same: only another user sees this refusal.
    cp "$dir/signer.pfx" "$dir/unreadable.pfx"
    chmod 000 "$dir/unreadable.pfx"
    refused "cannot be read" "$dir/unreadable.pfx" --password-file "$dir/password"
fi
refused "not a PKCS#12" "$dir/root.crt" --password-file "$dir/password"
refused "no password" "$dir/signer.pfx"
refused "password file" "$dir/signer.pfx" --password-file "$dir/missing-password"
refused "wrong password" "$dir/signer.pfx" --password-file "$dir/wrong-password"
DIENSTE_SIGN_PASSWORD=$(<"$dir/wrong-password") refused "wrong password" "$dir/signer.pfx"
refused "not for code signing" "$dir/server.pfx" --password-file "$dir/password"
refused "expired" "$dir/expired.pfx" --password-file "$dir/password"
refused "not valid before" "$dir/future.pfx" --password-file "$dir/password"
# Nothing listens on the discard port of this machine: the server does not answer.
refused "time stamp" "$dir/signer.pfx" --password-file "$dir/password" \
    --timestamp http://127.0.0.1:9/

echo "signed, the password from a file:"
run_sign "$dir/signer.pfx" --password-file "$dir/password"
[ "$rc" -eq 0 ] || fail "sign.sh failed ($rc):"$'\n'"$out"
indent <<<"$out"
grep -q '^No time stamp' <<<"$out" || fail "sign.sh did not say that the signature has no time stamp"
! cmp -s "$program" "$dir/unsigned/dienste.exe" || fail "$program is unchanged"
! cmp -s "$zip" "$dir/unsigned/$zip_name" || fail "$zip is unchanged"
signed_state=$(state)

if ! osslsigncode verify -CAfile "$dir/root.crt" -in "$program" >"$dir/verify.log" 2>&1; then
    cat "$dir/verify.log"
    fail "the signed program does not verify against the throwaway root"
fi
grep -q 'Text description: Dienste$' "$dir/verify.log" \
    || fail "the signature's description is not the program's name"
grep -q 'Message digest algorithm *: SHA256' "$dir/verify.log" || fail "the digest is not SHA-256"
echo "  verifies against the throwaway root (osslsigncode verify -CAfile)"
if osslsigncode verify -CAfile "$dir/other-root.crt" -in "$program" >/dev/null 2>&1; then
    fail "the signed program verifies against a root that did not issue its certificate"
fi

osslsigncode remove-signature -in "$program" -out "$dir/removed.exe" >/dev/null
cmp "$dir/removed.exe" "$dir/unsigned/dienste.exe" \
    || fail "the signature removed, the program is not the unsigned one"
if [ -n "$reference" ]; then
    cmp "$dir/removed.exe" "$reference" \
        || fail "the signature removed, the program is not the reproducible $reference"
fi
echo "  the signature removed: the unsigned program, byte for byte${reference:+, and $reference}"
sha256sum "$dir/unsigned/dienste.exe" "$program" "$dir/removed.exe" | indent

# The signed zip: packed as the unsigned one (entries, order, times, modes), but for the program.
(cd "$build" && sha256sum --quiet -c "$zip_name.sha256") || fail "$zip does not match its .sha256"
cmake -E tar tf "$zip" | LC_ALL=C sort --check || fail "the signed zip's entries are not sorted"
listing() { cmake -E tar tvf "$1" | awk '{ $5 = ""; print }'; }
[ "$(listing "$zip")" = "$(listing "$dir/unsigned/$zip_name")" ] \
    || fail "the signed zip's entries differ from the unsigned one's beyond dienste.exe's size"
mkdir "$dir/signed-zip" "$dir/unsigned-zip"
(cd "$dir/signed-zip" && cmake -E tar xf "../../$zip_name")
(cd "$dir/unsigned-zip" && cmake -E tar xf "../unsigned/$zip_name")
packed=("$dir"/signed-zip/*/dienste.exe)
[ ${#packed[@]} -eq 1 ] || fail "no dienste.exe in the signed zip"
cmp "${packed[0]}" "$program" || fail "the signed zip does not hold the signed program"
diff -r --exclude=dienste.exe "$dir/unsigned-zip" "$dir/signed-zip" \
    || fail "the signed zip's other files differ from the unsigned one's"
echo "  $zip_name: matches its .sha256, the unsigned zip's entries, the signed program inside"

echo "bad input, signed program:"
refused "signed already" "$dir/signer.pfx" --password-file "$dir/password"
[ "$(state)" = "$signed_state" ] || fail "build-win/ changed"

# One byte of the program's code changed: the digest no longer matches.
cp "$program" "$dir/tampered.exe"
offset=$(($(stat -c %s "$dir/tampered.exe") / 2))
byte=$(od -An -tu1 -j "$offset" -N 1 "$dir/tampered.exe" | tr -d ' ')
printf '%b' "\\$(printf '%03o' $((byte ^ 1)))" \
    | dd of="$dir/tampered.exe" bs=1 seek="$offset" conv=notrunc status=none
[ "$(cmp -l "$program" "$dir/tampered.exe" | wc -l)" -eq 1 ] || fail "not one byte changed"
if osslsigncode verify -CAfile "$dir/root.crt" -in "$dir/tampered.exe" >"$dir/tampered.log" 2>&1; then
    fail "the signed program with byte $offset changed still verifies"
fi
# Its output names the two digests that differ; other words are osslsigncode's new wording,
# which the lines below (and sign.sh's own check) read.
digests=$(grep 'message digest' "$dir/tampered.log" || [ $? -eq 1 ])
[ -n "$digests" ] || fail "osslsigncode verify failed on the changed program without naming a" \
    "message digest (its wording changed?): $(grep -v '^[[:space:]]*$' "$dir/tampered.log" | tail -n 3)"
echo "one byte changed (offset $offset): verification fails"
indent <<<"$digests"

echo "the smoke test under Wine, on the dienste.exe from the signed $zip_name:"
# What ctest's smoke_test runs, given this program instead of the cached one, in the same
# prefix as scripts/test.sh's ctest.
scripts/headless-wine.sh "$root/$build/wine-unit-tests" \
    timeout 90 wine "$build/tests/smoke/smoke_test.exe" "$root/${packed[0]}" \
    || fail "the signed program from the zip fails the smoke test"
echo "the binary check, on the dienste.exe from the signed $zip_name:"
# The same rows as on the unsigned program: Debian's python3 for its python3-pefile.
/usr/bin/python3 tests/hardening/check_binary.py --cookie --map "$build/dienste.map" "${packed[0]}" | indent \
    || fail "the signed program from the zip fails the binary check"
# The signature lies behind the sections: on copies of the signed program with one property
# taken away (the manifest's among them), exactly the check of that property fails.
/usr/bin/python3 tests/hardening/test_check_binary.py --map "$build/dienste.map" "${packed[0]}" | indent \
    || fail "the binary check does not fail as it should on copies of the signed program"

echo "signed, the password from DIENSTE_SIGN_PASSWORD:"
restore
DIENSTE_SIGN_PASSWORD=$password run_sign "$dir/signer.pfx"
[ "$rc" -eq 0 ] || fail "sign.sh with DIENSTE_SIGN_PASSWORD failed ($rc):"$'\n'"$out"
osslsigncode verify -CAfile "$dir/root.crt" -in "$program" >/dev/null 2>&1 \
    || fail "the program signed with DIENSTE_SIGN_PASSWORD does not verify"
echo "  verifies against the throwaway root"

restore
[ "$(files)" = "$initial" ] || fail "build-win/ is not as it was before the test"
leftovers=("$build"/.signing.*)
[ ${#leftovers[@]} -eq 0 ] || fail "sign.sh left ${leftovers[*]} behind"
echo "build-win/dienste.exe, $zip_name and its .sha256: the unsigned ones again"
