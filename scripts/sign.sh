#!/usr/bin/env bash
# Signs build-win/dienste.exe with Authenticode (SHA-256 digest, "Dienste" as the signature's
# description) by osslsigncode, then packs build-win/dienste-<version>-win64.zip and its .sha256
# again, the way cpack packs them, around the signed program.
#
# Usage: bash scripts/sign.sh CERT.pfx [--password-file FILE] [--timestamp URL]
#
# CERT.pfx is a PKCS#12 file with the key and its code-signing certificate. Its password is the
# first line of FILE, else the environment variable DIENSTE_SIGN_PASSWORD; it reaches openssl
# and osslsigncode through pipes only, never a command line or the environment of another
# program, and is never printed. --timestamp names an RFC 3161 time-stamp server; without one
# the signature carries no time stamp.
#
# The program is signed into a temporary folder, checked, the zip packed there; only then are
# the three files moved into place. Anything wrong ends with one line and exit code 1, and
# build-win/ as it was.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-win
program=$build/dienste.exe
description=Dienste
usage="usage: bash scripts/sign.sh CERT.pfx [--password-file FILE] [--timestamp URL]"

fail() {
    echo "sign.sh: $*" >&2
    exit 1
}
# The last line a tool wrote that says something, for a message of one line.
last_line() {
    grep -v '^[[:space:]]*$' <<<"$1" | grep -vx 'Failed' | tail -n 1 || true
}

cert="" password_file="" timestamp=""
while [ $# -gt 0 ]; do
    case $1 in
        --password-file) [ $# -ge 2 ] || fail "--password-file needs a FILE; $usage"
                         password_file=$2; shift 2 ;;
        --password-file=*) password_file=${1#*=}; shift ;;
        --timestamp) [ $# -ge 2 ] || fail "--timestamp needs a URL; $usage"
                     timestamp=$2; shift 2 ;;
        --timestamp=*) timestamp=${1#*=}; shift ;;
        -h|--help) echo "$usage"; exit 0 ;;
        -*) fail "unknown option $1; $usage" ;;
        *) [ -z "$cert" ] || fail "one certificate file only; $usage"
           cert=$1; shift ;;
    esac
done
[ -n "$cert" ] || fail "$usage"

for tool in osslsigncode openssl cpack; do
    command -v "$tool" >/dev/null 2>&1 \
        || fail "$tool is missing (bash scripts/install-deps.sh installs it)"
done
[ -f "$program" ] || fail "no $program to sign: build it first (bash scripts/build.sh)"
# A build folder configured before signing existed would pack the unsigned program.
grep -qs 'package_program\.cmake' "$build/CPackConfig.cmake" \
    || fail "$build is not configured for packing a signed program: run bash scripts/build.sh"

# The password, read once; not exported, and taken out of the environment that the tools
# inherit.
if [ -n "$password_file" ]; then
    { [ -f "$password_file" ] && [ -r "$password_file" ]; } \
        || fail "password file cannot be read: $password_file"
    password=""
    # A last line without a line end is read too.
    IFS= read -r password <"$password_file" || true
    password=${password%$'\r'}
elif [ -n "${DIENSTE_SIGN_PASSWORD+set}" ]; then
    password=$DIENSTE_SIGN_PASSWORD
else
    fail "no password: name a file with --password-file FILE or set DIENSTE_SIGN_PASSWORD"
fi
unset DIENSTE_SIGN_PASSWORD

[ -e "$cert" ] || fail "certificate file not found: $cert"
{ [ -f "$cert" ] && head -c 1 "$cert" >/dev/null 2>&1; } \
    || fail "certificate file cannot be read: $cert"

# Everything new is made here, beside its place (one file system: the moves are renames).
work=$(mktemp -d "$build/.signing.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if osslsigncode extract-signature -in "$program" -out "$work/existing.sig" >/dev/null 2>&1; then
    fail "$program is signed already: build it again (or osslsigncode remove-signature) first"
fi

# openssl reads the file as osslsigncode does. -legacy: older Windows exports encrypt with
# RC2, which OpenSSL 3 reads only through its legacy provider (osslsigncode loads it itself).
pkcs12() {
    printf '%s\n' "$password" | openssl pkcs12 -legacy -in "$cert" -passin stdin "$@"
}
if ! info=$(pkcs12 -info -noout 2>&1); then
    grep -qi 'mac verify' <<<"$info" && fail "wrong password for $cert"
    fail "$cert is not a PKCS#12 file (.pfx, .p12) that openssl can read"
fi
grep -q 'Keybag' <<<"$info" || fail "$cert holds no private key"
leaf=$(pkcs12 -nokeys -clcerts 2>/dev/null) || fail "$cert: its certificate cannot be read"
subject=$(openssl x509 -noout -subject -nameopt RFC2253 <<<"$leaf" 2>/dev/null) \
    || fail "$cert holds no certificate for its key"
subject=${subject#subject=}

# osslsigncode signs with any certificate; Windows accepts only one for code signing, valid
# at the time of signing (or of the time stamp).
usages=$(openssl x509 -noout -ext extendedKeyUsage <<<"$leaf" 2>/dev/null || true)
grep -q 'Code Signing' <<<"$usages" \
    || fail "the certificate of $cert ($subject) is not for code signing:" \
            "its extended key usage lacks Code Signing"
not_after=$(openssl x509 -noout -enddate <<<"$leaf")
not_after=${not_after#notAfter=}
openssl x509 -noout -checkend 0 <<<"$leaf" >/dev/null \
    || fail "the certificate of $cert ($subject) expired on $not_after"
not_before=$(openssl x509 -noout -startdate <<<"$leaf")
not_before=${not_before#notBefore=}
[ "$(date -d "$not_before" +%s)" -le "$(date +%s)" ] \
    || fail "the certificate of $cert ($subject) is not valid before $not_before"

timestamping=()
[ -z "$timestamp" ] || timestamping=(-ts "$timestamp")
if ! output=$(printf '%s\n' "$password" | osslsigncode sign -pkcs12 "$cert" -readpass /dev/stdin \
                  -h sha256 -n "$description" "${timestamping[@]}" \
                  -in "$program" -out "$work/dienste.exe" 2>&1); then
    if [ -n "$timestamp" ] && grep -qi 'timestamp' <<<"$output"; then
        fail "no time stamp from $timestamp: $(grep -i -m 1 'fail' <<<"$output" || last_line "$output")"
    fi
    fail "osslsigncode could not sign: $(last_line "$output")"
fi
chmod --reference="$program" "$work/dienste.exe"

# The signature covers the program (the digest it holds is that of these bytes), and taken off
# again it leaves the built program, byte for byte: nothing else was changed.
verification=$(osslsigncode verify -in "$work/dienste.exe" 2>&1 || true)
held=$(sed -n 's/^Current message digest *: *\([0-9A-Fa-f]*\).*/\1/p' <<<"$verification")
calculated=$(sed -n 's/^Calculated message digest *: *\([0-9A-Fa-f]*\).*/\1/p' <<<"$verification")
{ [ -n "$held" ] && [ -n "$calculated" ]; } \
    || fail "osslsigncode verify printed no \"Current message digest\" and \"Calculated message" \
            "digest\" lines (its wording changed?); its last line: $(last_line "$verification")"
[ "$held" = "$calculated" ] \
    || fail "the signature made does not cover the signed program (osslsigncode verify)"
osslsigncode remove-signature -in "$work/dienste.exe" -out "$work/unsigned.exe" >/dev/null 2>&1 \
    || fail "the signature made cannot be taken off again (osslsigncode remove-signature)"
cmp -s "$work/unsigned.exe" "$program" \
    || fail "the signed program differs from $program in more than its signature"
if grep -q '^Signature verification: ok' <<<"$verification"; then
    chain="its chain ends at a root this machine trusts"
else
    chain="its chain does not end at a root this machine trusts"
    chain+=" (check with: osslsigncode verify -CAfile ROOT.crt -in $program)"
fi

# The zip, made by cpack as always, around the signed program (cmake/package_program.cmake),
# into the temporary folder. cpack first brings the build up to date: a program rebuilt then
# is not the one signed.
before=$(sha256sum <"$program")
if ! output=$(cd "$build" && DIENSTE_PACKAGE_PROGRAM="$work/dienste.exe" \
                  cpack -G ZIP -B "$work/package" 2>&1); then
    fail "cpack could not pack the signed program: $(last_line "$output")"
fi
[ "$(sha256sum <"$program")" = "$before" ] \
    || fail "$program was built anew while packing (the build was out of date): sign the new one"
shopt -s nullglob
zips=("$work"/package/dienste-*-win64.zip)
{ [ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}.sha256" ]; } \
    || fail "cpack made no dienste-<version>-win64.zip with its .sha256"
zip=${zips[0]}
(cd "$work/package" && sha256sum --quiet -c "$(basename "$zip").sha256" >/dev/null 2>&1) \
    || fail "the new zip does not match its .sha256"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || fail "the new zip cannot be unpacked"
packed=("$work"/unpacked/*/dienste.exe)
{ [ ${#packed[@]} -eq 1 ] && cmp -s "${packed[0]}" "$work/dienste.exe"; } \
    || fail "the new zip does not hold the signed program"

# Into place: each move a rename, the program first.
mv -f "$work/dienste.exe" "$program"
mv -f "$zip" "$build/"
mv -f "$zip.sha256" "$build/"

zip=$build/$(basename "$zip")
echo "Signed $program ($subject; $chain)"
if [ -n "$timestamp" ]; then
    echo "Time stamp from $timestamp"
else
    echo "No time stamp: the signature is valid only as long as the certificate" \
         "(--timestamp URL adds one)"
fi
echo "Packed again: $zip"
sha256sum "$program" "$zip"
