#!/usr/bin/env bash
# Sealing with a key that stays with its keeper, against the real keepers: OpenSSH's ssh-agent
# with a key from ssh-keygen -t ed25519, and a SoftHSM2 token in a folder of its own, made with
# softhsm2-util. Each seal must verify under the key's public key and be, byte for byte, the seal
# that the key's seed gives (an SSH key's private part holds the seed, and the token's key is
# imported from it); each refusal is one line on standard error, with no file written.
#   keepers_test.sh ORSENA_BINARY RECORDING
set -uo pipefail
orsena_bin=$(realpath "$1")
wav=$(realpath "$2")
work=$(mktemp -d)
agent_pid=
cleanup() {
  [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null
  [ -n "${fake_pid:-}" ] && kill "$fake_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 3
orsena() { "$orsena_bin" "$@"; }

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAIL: $1"; }
check() { local name=$1; shift; if "$@"; then ok "$name"; else bad "$name"; fi; }

# refuses NAME PATTERN -- ARGS...: orsena ARGS exits 3 with one line on standard error that
# matches PATTERN (a usage error adds the line that points to the help), nothing on standard
# output, and no out.wav. ARGS may start with env and its
# settings, then the binary.
refuses() {
  local name=$1 pattern=$2
  shift 3
  rm -f out.wav
  local out err status
  if [ "$1" = env ]; then out=$("$@" 2>err.txt); else out=$(orsena "$@" 2>err.txt); fi
  status=$?
  err=$(cat err.txt)
  local lines
  lines=$(grep -cv "^try 'orsena [a-z]* --help'$" err.txt)
  if [ "$status" -eq 3 ] && [ -z "$out" ] && [ "$lines" -eq 1 ] &&
    head -n 1 err.txt | grep -Eq -- "$pattern" && [ ! -e out.wav ]; then
    ok "$name"
  else
    bad "$name (status $status, stdout '$out', stderr '$err')"
  fi
}

# The 32-byte seed of an unencrypted OpenSSH Ed25519 private key, as 64 hex digits: the key file
# is base64 of "openssh-key-v1\0", cipher, kdf, kdf options, the key count, the public keys, then
# the private section: two check words, the type, the public key, and seed || public key.
ssh_seed() {
  python3 - "$1" <<'PY'
import base64, struct, sys
text = open(sys.argv[1]).read().split("-----")[2]
b = base64.b64decode("".join(text.split()))
assert b.startswith(b"openssh-key-v1\0")
at = len(b"openssh-key-v1\0")
def string():
    global at
    (n,) = struct.unpack(">I", b[at:at + 4]); at += 4 + n
    return b[at - n:at]
cipher, kdf, _ = string(), string(), string()
assert cipher == b"none", "the key must be unencrypted"
(count,) = struct.unpack(">I", b[at:at + 4]); at += 4
for _ in range(count): string()
private = string()
at_private = at
b, at = private, 8
assert string() == b"ssh-ed25519"
string()
print(string()[:32].hex())
PY
}

ssh-keygen -q -t ed25519 -N '' -C alice@example -f alice
ssh_seed alice >alice.seed && chmod 600 alice.seed
orsena seal "$wav" -o by-seed.wav --seed alice.seed --created 1700000000 --counter 3 >/dev/null
want_pub=$(orsena pubkey alice.seed)
[ -n "$want_pub" ] || { echo "FAIL: the seed of the SSH key gives no public key"; exit 1; }

# --- the SSH agent -------------------------------------------------------------------------------
eval "$(ssh-agent -s -a "$work/agent.sock")" >/dev/null
agent_pid=$SSH_AGENT_PID
refuses "an agent without keys" 'holds no key \(add yours with ssh-add\)' -- \
  seal "$wav" -o out.wav --ssh-agent
ssh-add -q alice 2>/dev/null
for choice in "" "=alice.pub" "=alice@example" \
  "=$(orsena pubkey alice.seed | sed -n 's/^public key: //p')"; do
  rm -f by-agent.wav
  orsena seal "$wav" -o by-agent.wav --ssh-agent$choice --created 1700000000 --counter 3 >/dev/null
  check "the agent's seal (--ssh-agent$choice) is the seed's, byte for byte" cmp -s by-agent.wav by-seed.wav
done
check "the agent's seal verifies under the key's OpenSSH .pub" \
  bash -c "'$orsena_bin' verify by-agent.wav --pin alice.pub | grep -q '^by-agent.wav: VERIFIED'"
check "pubkey --ssh-agent prints the seed's public key and key id" \
  test "$(orsena pubkey --ssh-agent)" = "$want_pub"
orsena contacts add Alice --pin alice.pub --contacts contacts >/dev/null
check "contacts add --pin takes the OpenSSH .pub" \
  bash -c "'$orsena_bin' verify by-agent.wav --contacts contacts | grep -q 'signed by Alice'"
orsena seal "$wav" --ssh-agent --created 1700000000 --counter 3 -o - >by-agent-stdout.wav \
  2>/dev/null
check "sealing to standard output through the agent gives the same bytes" \
  cmp -s by-agent-stdout.wav by-seed.wav
# A detached seal signed by the agent: the seal the seed's sealed file carries, kept apart.
orsena seal "$wav" --detached -o by-agent.orsn --ssh-agent --created 1700000000 --counter 3 \
  >/dev/null
orsena seal "$wav" --detached -o by-seed.orsn --seed alice.seed --created 1700000000 --counter 3 \
  >/dev/null
check "a detached seal through the agent is the seed's, byte for byte" cmp -s by-agent.orsn by-seed.orsn
check "and the recording verifies through it under the .pub" \
  bash -c "'$orsena_bin' verify '$wav' --seal by-agent.orsn --pin alice.pub | grep -q ': VERIFIED'"

# The recording as a recorder writes it to a pipe, with placeholder sizes: sealed as it comes,
# and signed by the agent once it ends.
python3 -c '
import struct, sys
wav = open(sys.argv[1], "rb").read()
at = wav.index(b"data") + 8
head = bytearray(wav[:at])
head[4:8] = struct.pack("<I", 0x7ffff024)
head[-4:] = struct.pack("<I", 0x7ffff000)
sys.stdout.buffer.write(bytes(head) + wav[at:])' "$wav" |
  orsena seal - -o by-agent-live.wav --ssh-agent --created 1700000000 --counter 3 >/dev/null
check "a recording sealed as it is written, through the agent: the seed's bytes" \
  cmp -s by-agent-live.wav by-seed.wav

ssh-keygen -q -t ed25519 -N '' -C carol -f carol
ssh-keygen -q -t ecdsa -N '' -C bob -f bob
refuses "a key the agent does not hold" 'does not hold the key [0-9a-f]{64}' -- \
  seal "$wav" -o out.wav --ssh-agent=carol.pub
ssh-add -q bob 2>/dev/null
refuses "a key of another type, chosen by its comment" 'is ecdsa-sha2-nistp256: only an Ed25519 key' -- \
  seal "$wav" -o out.wav --ssh-agent=bob
refuses "an OpenSSH .pub of another type" 'only Ed25519 keys \(ssh-ed25519\).*ecdsa' -- \
  verify by-agent.wav --pin bob.pub
ssh-add -q carol 2>/dev/null
refuses "two Ed25519 keys and none chosen" 'holds 2 such Ed25519 keys .*choose one with --ssh-agent=KEY' -- \
  seal "$wav" -o out.wav --ssh-agent
ssh-add -q -D 2>/dev/null
ssh-add -q bob 2>/dev/null
refuses "an agent with keys of other types only" 'holds no Ed25519 key, only keys of other types \(ecdsa-sha2-nistp256\)' -- \
  seal "$wav" -o out.wav --ssh-agent
# A key added with -c is used only once its use is confirmed through ssh-askpass, which here
# says no: the agent refuses the sign request.
ssh-add -q -D 2>/dev/null
SSH_ASKPASS=/bin/false SSH_ASKPASS_REQUIRE=force DISPLAY=none ssh-add -q -c alice 2>/dev/null
kill "$agent_pid"
SSH_ASKPASS=/bin/false SSH_ASKPASS_REQUIRE=force DISPLAY=none \
  ssh-agent -a "$work/agent2.sock" -s >agent2.env
eval "$(cat agent2.env)" >/dev/null
agent_pid=$SSH_AGENT_PID
ssh-add -q -c alice 2>/dev/null </dev/null
refuses "an agent that refuses to sign" 'refused to sign with "alice@example"' -- \
  seal "$wav" -o out.wav --ssh-agent
refuses "an agent that refuses to sign, with -o -: nothing on standard output" \
  'refused to sign with "alice@example"' -- seal "$wav" -o - --ssh-agent
refuses "no agent at all" 'SSH_AUTH_SOCK is not set' -- \
  env -u SSH_AUTH_SOCK "$orsena_bin" seal "$wav" -o out.wav --ssh-agent
refuses "an agent socket that is not there" 'cannot reach the SSH agent at .*/gone.sock' -- \
  env SSH_AUTH_SOCK="$work/gone.sock" "$orsena_bin" seal "$wav" -o out.wav --ssh-agent

# An agent that lists the key, then drops the connection at the sign request.
python3 - "$work/fake.sock" "$(base64 -d <<<"$(cut -d' ' -f2 alice.pub)" | xxd -p | tr -d '\n')" <<'PY' &
import os, socket, struct, sys
path, blob = sys.argv[1], bytes.fromhex(sys.argv[2])
s = socket.socket(socket.AF_UNIX); s.bind(path); s.listen(1)
open(path + ".ready", "w").close()
c, _ = s.accept()
def read(n):
    out = b""
    while len(out) < n:
        got = c.recv(n - len(out))
        if not got: sys.exit(0)
        out += got
    return out
(n,) = struct.unpack(">I", read(4)); read(n)
body = b"\x0c" + struct.pack(">I", 1) + struct.pack(">I", len(blob)) + blob + struct.pack(">I", 5) + b"alice"
c.sendall(struct.pack(">I", len(body)) + body)
(n,) = struct.unpack(">I", read(4)); read(n)
c.close()
PY
fake_pid=$!
for _ in $(seq 50); do [ -e "$work/fake.sock.ready" ] && break; sleep 0.1; done
refuses "a connection lost at the sign request" 'lost the connection to the agent at .*fake.sock' -- \
  env SSH_AUTH_SOCK="$work/fake.sock" "$orsena_bin" seal "$wav" -o out.wav --ssh-agent
kill "$fake_pid" 2>/dev/null
wait "$fake_pid" 2>/dev/null
fake_pid=

refuses "--pkcs11-pin-file without --pkcs11" 'go with --pkcs11 only' -- \
  seal "$wav" -o out.wav --ssh-agent --pkcs11-pin-file pin
refuses "two keys at once" 'takes one key' -- \
  seal "$wav" -o out.wav --seed alice.seed --ssh-agent

# --- a SoftHSM2 token ----------------------------------------------------------------------------
module=/usr/lib/softhsm/libsofthsm2.so
mkdir tokens
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$work" \
  >softhsm2.conf
export SOFTHSM2_CONF=$work/softhsm2.conf
softhsm2-util --init-token --free --label alice --so-pin 12345678 --pin 2468 >/dev/null
# The seed as PKCS#8 (RFC 8410): a fixed prefix, then the 32 bytes.
{
  echo '-----BEGIN PRIVATE KEY-----'
  { printf '302e020100300506032b657004220420'; cat alice.seed; } | xxd -r -p | base64
  echo '-----END PRIVATE KEY-----'
} >alice.pem
softhsm2-util --import alice.pem --token alice --label speaker --id 01 --pin 2468 >/dev/null
openssl ecparam -name prime256v1 -genkey -noout 2>/dev/null | openssl pkcs8 -topk8 -nocrypt >ec.pem
softhsm2-util --import ec.pem --token alice --label ecdsa --id 02 --pin 2468 >/dev/null
echo 2468 >pin
echo 1357 >wrong-pin
uri='pkcs11:token=alice;object=speaker'
orsena seal "$wav" -o by-token.wav --pkcs11 "$uri" --pkcs11-module "$module" --pkcs11-pin-file pin \
  --created 1700000000 --counter 3 >/dev/null
check "the token's seal is the seed's, byte for byte" cmp -s by-token.wav by-seed.wav
# p11-kit's proxy loads the modules p11-kit is configured with, SoftHSM2's among them.
orsena seal "$wav" -o by-proxy.wav --pkcs11 'pkcs11:token=alice;id=%01' --pkcs11-pin-file pin \
  --created 1700000000 --counter 3 >/dev/null
check "through p11-kit's proxy, found by id, the same bytes" cmp -s by-proxy.wav by-seed.wav
check "the token's seal verifies under the key's public key" \
  bash -c "'$orsena_bin' verify by-token.wav --pin alice.pub | grep -q '^by-token.wav: VERIFIED'"
check "pubkey --pkcs11 prints the seed's public key and key id, with no PIN" \
  test "$(setsid -w "$orsena_bin" pubkey --pkcs11 "$uri" --pkcs11-module "$module" </dev/null)" = "$want_pub"
refuses "a wrong PIN" 'refused to log in \(CKR_PIN_INCORRECT\): wrong PIN' -- \
  seal "$wav" -o out.wav --pkcs11 "$uri" --pkcs11-module "$module" --pkcs11-pin-file wrong-pin
refuses "no such object" 'holds no private key that matches pkcs11:token=alice;object=nobody' -- \
  seal "$wav" -o out.wav --pkcs11 'pkcs11:token=alice;object=nobody' --pkcs11-module "$module" \
  --pkcs11-pin-file pin
refuses "no such token" 'no token matches pkcs11:token=bob' -- \
  seal "$wav" -o out.wav --pkcs11 'pkcs11:token=bob' --pkcs11-module "$module" --pkcs11-pin-file pin
refuses "a key of another type in the token" 'is of another type .*only an Ed25519 key' -- \
  seal "$wav" -o out.wav --pkcs11 'pkcs11:token=alice;object=ecdsa' --pkcs11-module "$module" \
  --pkcs11-pin-file pin
refuses "a PIN in the URI" 'a PIN is never given on the command line' -- \
  seal "$wav" -o out.wav --pkcs11 "$uri?pin-value=2468" --pkcs11-module "$module"
refuses "no PIN file and no terminal to ask on" 'needs its PIN, and there is no terminal' -- \
  env setsid -w "$orsena_bin" seal "$wav" -o out.wav --pkcs11 "$uri" --pkcs11-module "$module"
refuses "a module that is not there" 'cannot load the PKCS#11 module' -- \
  seal "$wav" -o out.wav --pkcs11 "$uri" --pkcs11-module "$work/none.so" --pkcs11-pin-file pin
refuses "not a PKCS#11 URI" 'takes a PKCS#11 URI' -- \
  seal "$wav" -o out.wav --pkcs11 'alice/speaker' --pkcs11-pin-file pin

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
