// A client that breaks off a segment transfer, as a player killed in the middle of one
// does: it asks for the playlist, starts fetching the segment it names with a receive
// window too small to take the segment at once, reads the response head, waits until the
// server's send is stuck, and resets the connection. The server's next send then fails.
// (A real player killed at a random moment is rarely in the middle of a transfer on
// loopback, where a segment is sent in well under a millisecond.) The server's send
// buffer must be smaller than a segment: run inside
//   scripts/netns-run --sysctl "net.ipv4.tcp_wmem=4096 16384 65536" ...
// (on loopback a socket's send buffer otherwise grows to take a whole segment at once).
import fs from 'node:fs';

import { Child, now } from './proc.mjs';

const kScript = String.raw`
import json, socket, struct, sys, time
host, port, playlist = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def connect():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
    s.settimeout(20)
    s.connect((host, port))
    return s

def get(path):
    s = connect()
    s.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nConnection: close\r\n\r\n" % (path, host, port)).encode())
    return s

s = get(playlist)
data = b""
while True:
    chunk = s.recv(4096)
    if not chunk:
        break
    data += chunk
s.close()
text = data.decode("latin-1")
segments = [l.strip() for l in text.split("\n") if ".ts" in l]
segment = segments[-1] if segments else None
if not segment:
    print(json.dumps({"error": "no segment in the playlist", "playlist": text[:300]}))
    sys.exit(1)
path = "/" + segment.split("/", 3)[3] if segment.startswith("http") else "/" + segment.lstrip("/")
s = get(path)
head = s.recv(1024)
time.sleep(0.5)
s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
s.close()
print(json.dumps({"segment": path, "status": head.split(b"\r\n", 1)[0].decode("latin-1"), "read": len(head)}))
`;

// playUrl: the address the player opened: the master playlist of the one-entry playlist
// (its media playlist sits beside it), or the standard live playlist, whose newest
// segment is taken.
export async function breakOffTransfer(playUrl) {
  const u = new URL(playUrl);
  const wmem = fs.readFileSync('/proc/sys/net/ipv4/tcp_wmem', 'utf8').trim().split(/\s+/).map(Number);
  if (wmem[2] > 65536) {
    return { error: `send buffers may grow to ${wmem[2]} bytes here, a segment fits at once: run inside scripts/netns-run --sysctl "net.ipv4.tcp_wmem=4096 16384 65536"` };
  }
  const playlist = u.pathname.endsWith('/live.m3u8') ? u.pathname : '/index.m3u8';
  const child = new Child('breaker', ['python3', '-c', kScript, u.hostname, u.port || '80', playlist]);
  const exit = await child.waitExit(30000);
  const brokeAt = now();
  if (!exit) await child.stop();
  let result;
  try {
    result = JSON.parse(child.out[child.out.length - 1]?.line ?? '');
  } catch {
    result = { error: child.errText() || 'no answer' };
  }
  return { ...result, brokeAt, exit };
}
