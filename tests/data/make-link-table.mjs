// Writes link_reading.jsonl: how a browser's URL parser reads each link of the list below, as a
// URL of a scheme without special rules, with the launcher's pair rules applied to its query.
// The launcher's link reader must give the same outcome, except on the rows marked `differs`,
// which also carry our own outcome (`ours`) and the reason.
//
//   node tests/data/make-link-table.mjs      (rewrites tests/data/link_reading.jsonl)
//
// Node is needed only to rewrite the table; the tests read the committed file.
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

// A link row is a text, or { hex } for bytes that are not UTF-8 (the parser then sees what a
// lossy decoder makes of them, each bad byte replaced by U+FFFD).
const rows = [
  // What browsers hand over for the two actions, as they serialise it.
  "qav://jackin?address=1.2.3.4&port=7777",
  "qav://jackin?address=[::1]&port=7777",
  "qav://jackin?address=[2001:db8::7]&port=7777",
  "qav://battleonly?mobUrl=https%3A%2F%2Fexample.org%2Fmob&player=Ann",
  "qav://battleonly?mobUrl=https://example.org/mob?x=1&player=Ann",
  "qav://battleonly?mobUrl=x&player=100%",
  "qav://battleonly?mobUrl=x&player=a|b{c}^d\\e`f",
  "qav://battleonly?mobUrl=x&player=[lead]",
  "qav://jackin?address=%&port=%%",
  "qav://jackin?address=%4&port=%zz",
  "qav://jackin?address=%4g&port=1%",
  "qav://jackin?address=100%25&port=7%2",
  "qav://jackin?address=%%41&port=%%%",
  "qav://jackin?address=Zürich&port=1",
  "qav://jackin?address=日本.example&port=١٢",
  "qav://jackin?address=%C3%BC%E2%82%AC%F0%9F%8E%AE&port=1",
  "qav://jackin?address=%c3%bc&port=1",
  "qav://jackin?address=%EF%BF%BD&port=1",
  "qav://battleonly?mobUrl=x&player=Ann Lee",
  'qav://battleonly?mobUrl=x&player="Ann" <b>',
  "qav://battleonly?mobUrl=x&player=%\u00fc",
  "qav://jackin?address=a\u007fb&port=1",
  // The pair rules: split first, then decode; the last duplicate wins.
  "qav://jackin?address=a+b&port=%37",
  "qav://jackin?address=a%2Bb&port=+",
  "qav://jackin?address=a%26port%3D2&port=1",
  "qav://jackin?addr%65ss=a&port=1",
  "qav://jackin?address=a&port=1&address=b",
  "qav://jackin?address=play.example.org&port=7777&port=8888",
  "qav://jackin?&&address=a&&port=1&",
  "qav://jackin?=x&address=a&port=1&=&==",
  "qav://jackin?address&port",
  "qav://jackin?address=&port=",
  "qav://battleonly?mobUrl=a=b=c&player=Ann",
  "qav://battleonly?mobUrl=&player=",
  "qav://jackin?address=a;port=1",
  "qav://jackin?Address=a&PORT=1",
  "qav://jackin?address=a",
  "qav://jackin",
  "qav://battleonly?mobUrl=x",
  "qav://jackin?address=a%0Ab&port=1%09",
  "qav://jackin?address=a%00&port=1",
  // Hosts, the authority and the rest of the link.
  "qav://JACKIN?address=a&port=1",
  "qav://JackIn/?address=a&port=1",
  "qav://jackin/some/path?address=a&port=1",
  "qav://jackin?address=a&port=1#frag",
  "qav://jackin?address=a&port=1#frag#more ^|",
  "qav://jackin?address=a#&port=1",
  "qav://jackin:7777?address=a&port=1",
  "qav://jackin:?address=a&port=1",
  "qav://jackin:0007777?address=a&port=1",
  "qav://user:pw@jackin?address=a&port=1",
  "qav://@jackin?address=a&port=1",
  "qav://a@b@jackin?address=a&port=1",
  "qav://u[]|^@jackin?address=a&port=1",
  "qav://other?address=a&port=1",
  "qav://jack%69n?address=a&port=1",
  "qav://jackin.?address=a&port=1",
  "qav://ja{c}k`in\"?address=a&port=1",
  "qav://bücher/?address=a",
  "qav://a%zz/",
  "qav://",
  "qav:",
  "qav:jackin?address=a&port=1",
  "qav:/jackin?address=a&port=1",
  "qav:///jackin?address=a&port=1",
  "qav:/.//jackin?address=a&port=1",
  "qav://jackin/a b\\c|d?address=a&port=1",
  "qav://jack\u0000in/",
  "http://jackin?address=a&port=1",
  "HTTPS://JackIn:443?address=a&port=1",
  "file://jackin?address=a&port=1",
  "web+qav://battleonly?mobUrl=m&player=p",
  "  qav://jackin?address=a&port=1  ",
  "qav://[::1]/?address=a",
  "qav://[::1]:7777?address=a&port=1",
  "qav://[::ffff:01.2.3.4]/",
  "qav://[1:2:3:4:5:6:7:8:9]/",
  "qav://[::1%25eth0]/",
  "qav://[::1/",
  "qav://[::1]x/",
  "qav://[]/",
  "qav://a b/",
  "qav://a^b/",
  "qav://a|b/",
  "qav://a[b/",
  "qav://a]b/",
  "qav://a<b/",
  "qav://a>b/",
  "qav://a\\b/",
  "qav://h:8a/",
  "qav://h:-1/",
  "jackin?address=a&port=1",
  "://jackin?address=a",
  "1qav://jackin",
  "q_v://jackin?address=a&port=1",
  "q v://jackin",
  "",
  "   ",
  // Where we part from the browser's reading on purpose.
  {
    link: "qav://jackin:99999?address=a&port=1",
    ours: { ok: true, host: "jackin", pairs: { address: "a", port: "1" } },
    differs: "RFC 3986 allows any port digits; the port is never read, so the link stays good",
  },
  {
    link: "qav://:7777/",
    ours: { ok: true, host: "", pairs: {} },
    differs: "RFC 3986 allows an empty host before a port",
  },
  {
    link: "qav://user@/",
    ours: { ok: true, host: "", pairs: {} },
    differs: "RFC 3986 allows an empty host after user information",
  },
  {
    link: "qav://[v1.x]/?address=a",
    ours: { ok: true, host: "[v1.x]", pairs: { address: "a" } },
    differs: "RFC 3986 allows an IPvFuture literal",
  },
  {
    link: "qav://[::ffff:1.2.3.4]/",
    ours: { ok: true, host: "[::ffff:1.2.3.4]", pairs: {} },
    differs: "an IPv6 host is kept as written, not rewritten in hex; it never names an action",
  },
  {
    link: "qav://[0:0:0:0:0:0:0:1]/",
    ours: { ok: true, host: "[0:0:0:0:0:0:0:1]", pairs: {} },
    differs: "an IPv6 host is kept as written, not shortened; it never names an action",
  },
  {
    link: "qav://jackin?address=a\tb&port=1",
    ours: { ok: false },
    differs: "a raw tab is refused, not dropped: the client must not get a changed value",
  },
  {
    link: "qav://jackin?address=a&port=7\n777",
    ours: { ok: false },
    differs: "a raw line feed is refused, not dropped",
  },
  {
    link: "qav://jack\r\nin?address=a&port=1",
    ours: { ok: false },
    differs: "a raw carriage return or line feed is refused, not dropped",
  },
  {
    link: "qav://jackin?address=a\u0001&port=1",
    ours: { ok: false },
    differs: "a raw control character is refused, not escaped and passed on",
  },
  {
    link: "qav://jackin?address=a&port=1\n",
    ours: { ok: false },
    differs: "a control character at the end is refused, not trimmed",
  },
  {
    link: "\u0000qav://jackin?address=a&port=1",
    ours: { ok: false },
    differs: "a control character at the start is refused, not trimmed",
  },
  {
    hex: Buffer.from("qav://jackin?address=\xff&port=1", "latin1").toString("hex"),
    ours: { ok: false },
    differs: "bytes that are not UTF-8 are refused, not replaced by U+FFFD",
  },
  {
    hex: Buffer.from("qav://jackin?address=", "latin1").toString("hex") + "c3" +
      Buffer.from("&port=1", "latin1").toString("hex"),
    ours: { ok: false },
    differs: "a cut UTF-8 sequence is refused, not replaced by U+FFFD",
  },
  {
    hex: Buffer.from("qav://other/", "latin1").toString("hex") + "eda080",
    ours: { ok: false },
    differs: "an encoded surrogate is not UTF-8 and is refused, even where nothing is read",
  },
  {
    link: "qav://jackin?address=\ufffd&port=1",
    ours: { ok: false },
    differs: "a raw U+FFFD is the trace of a character lost on the way; escaped, it reads",
  },
  {
    link: "qav://jackin?address=%FF&port=1",
    ours: { ok: true, host: "jackin", pairs: { port: "1" }, undecodable: ["address"] },
    differs: "an escape that decodes to bytes that are not UTF-8 leaves its value unread, not U+FFFD",
  },
  {
    link: "qav://battleonly?mobUrl=%C0%AF&player=p",
    ours: { ok: true, host: "battleonly", pairs: { player: "p" }, undecodable: ["mobUrl"] },
    differs: "an overlong UTF-8 form leaves its value unread, not U+FFFD",
  },
  {
    link: "qav://jackin?address=%ED%A0%80&port=1",
    ours: { ok: true, host: "jackin", pairs: { port: "1" }, undecodable: ["address"] },
    differs: "an encoded surrogate leaves its value unread, not U+FFFD",
  },
  {
    link: "qav://jackin?address=1&port=2&utm=%FF",
    ours: { ok: true, host: "jackin", pairs: { address: "1", port: "2" }, undecodable: ["utm"] },
    differs: "a value that does not decode is left unread; an ignored one spoils nothing",
  },
  {
    link: "qav://jackin?%FF=x&address=1&port=2",
    ours: { ok: true, host: "jackin", pairs: { address: "1", port: "2" } },
    differs: "a key that does not decode is left out, not read as U+FFFD",
  },
  // The last copy of a key counts, so a bad earlier one is never read.
  "qav://jackin?address=%FF&port=2&address=1",
];

const special = new Set(["http", "https", "ws", "wss", "ftp", "file"]);

// How the browser's parser reads `text` as a URL of a scheme without special rules.
function whatwg(text) {
  let input = text;
  const scheme = /^[\s\u0000-\u001f]*([A-Za-z][A-Za-z0-9+.-]*):/.exec(text);
  if (scheme && special.has(scheme[1].toLowerCase())) {
    input = text.replace(scheme[1], "web+" + scheme[1]);  // same syntax, no special rules
  }
  let url;
  try {
    url = new URL(input);
  } catch {
    return { outcome: { ok: false }, input };
  }
  const hasHost = url.href.startsWith(url.protocol + "//");
  const pairs = {};
  for (const [key, value] of url.searchParams) {
    if (key === "") continue;  // a pair that begins with '=' is skipped
    pairs[key] = url.searchParams.getAll(key).at(-1);
  }
  return { outcome: { ok: true, host: hasHost ? url.hostname : null, pairs }, input };
}

const lines = [
  "# link_reading.jsonl - written by make-link-table.mjs with node " + process.version + "; do not edit by hand.",
  "# link (or link_hex for bytes that are not UTF-8): the text handed to the launcher.",
  "# whatwg: the browser URL parser's reading as a URL without special scheme rules (ok, host as it",
  "#   writes it, null without an authority; pairs: the query's pairs, '='-led pairs skipped, last",
  "#   duplicate kept). whatwg_input: the text given to it where a special scheme was renamed.",
  "# ours + differs: only where the launcher reads the link otherwise on purpose, and why;",
  "#   undecodable: the text keys whose last value does not decode to UTF-8 text.",
];
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
for (const row of rows) {
  const entry = typeof row === "string" ? { link: row } : row;
  const text = entry.hex !== undefined ? Buffer.from(entry.hex, "hex").toString("utf8") : entry.link;
  const { outcome, input } = whatwg(text);
  const record = entry.hex !== undefined ? { link_hex: entry.hex } : { link: entry.link };
  record.whatwg = outcome;
  if (input !== text) record.whatwg_input = input;
  if (entry.ours) {
    if (same(entry.ours, outcome)) {
      throw new Error("marked as differing but reads the same: " + JSON.stringify(record));
    }
    record.ours = entry.ours;
    record.differs = entry.differs;
  }
  lines.push(JSON.stringify(record));
}
const out = fileURLToPath(new URL("link_reading.jsonl", import.meta.url));
writeFileSync(out, lines.join("\n") + "\n");
console.log("wrote " + (lines.length) + " lines to " + out);
