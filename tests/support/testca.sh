#!/usr/bin/env bash
# Certificates of a test, made with openssl:
#   testca.sh DIR SAN
# writes DIR/ca.crt (an authority of this test), DIR/server.crt and DIR/server.key (a server
# certificate from that authority for the subjectAltName SAN, e.g. "IP:169.254.1.1,DNS:db"),
# and DIR/other-ca.crt (another authority, which signed nothing of this server). Keys are
# P-256; everything is valid for two days from now.
set -euo pipefail
dir=${1:?directory}
san=${2:?subjectAltName}
mkdir -p "$dir"
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
authority() {
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -out "$1.crt" -days 2 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
authority ca "krwml test authority"
authority other-ca "krwml other test authority"
key server.key
openssl req -new -key server.key -out server.csr -subj "/CN=krwml test database server"
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" \
  >server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt \
  -days 2 -extfile server.ext 2>/dev/null
rm -f server.csr server.ext ca.srl other-ca.key
chmod 600 server.key ca.key
