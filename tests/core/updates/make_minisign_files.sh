#!/bin/sh
# Makes a key pair (without a password) and two signatures of a small file, the prehashed and the
# legacy form, with the minisign tool, into DIR; the test reads them. Without the tool it makes
# nothing and the test says so.
set -eu
dir=$1
rm -rf "$dir"
command -v minisign >/dev/null || exit 0
mkdir -p "$dir"
cd "$dir"
printf 'tallowby-1.4.0/ as the tool signs it\n' >release.tar.gz
minisign -G -W -p key.pub -s key.sec >/dev/null
minisign -S -s key.sec -m release.tar.gz -x release.tar.gz.minisig -t "made by the minisign tool" >/dev/null
minisign -S -l -s key.sec -m release.tar.gz -x release.tar.gz.legacy.minisig -t "made by the minisign tool" >/dev/null
rm -f key.sec
