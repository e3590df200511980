#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the seed corpora of the targets of files and answers from outside the program: update
# packages (zip), signed packages (an Ed25519 key made by openssl), HTTP answers, crash files, the
# feedback outbox and chat history, settings files, Quick Export's choices, MCP tool arguments,
# OpenFX plug-in folders and the rows of the catalog and search databases (one a database file
# made by sqlite3). Each seed stays small so the fuzzer mutates structure.
#   tests/fuzz/outside_corpus.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
seed() { # target name: standard input becomes the seed
  mkdir -p "$corpus/$1"
  cat >"$corpus/$1/$2"
}

# update_package: archives made by zip (a top folder, a bundle manifest, a link), and by Python's
# zipfile the names zip will not store (a climb out, a backslash climb, an absolute name).
(
  cd "$tmp"
  mkdir -p Plovermark-1.2/bin Plovermark-1.2/share AppxMetadata
  printf '#!/bin/sh\necho plovermark\n' >Plovermark-1.2/bin/plovermark
  chmod 4755 Plovermark-1.2/bin/plovermark
  echo readme >Plovermark-1.2/share/README
  zip -qrX package.zip Plovermark-1.2
  printf '<?xml version="1.0"?>\n<Bundle><Identity Name="Jadewick.Plovermark" Publisher="CN=Jadewick &amp; Co" Version="1.2.3.0" /></Bundle>\n' \
    >AppxMetadata/AppxBundleManifest.xml
  zip -qX bundle.zip AppxMetadata/AppxBundleManifest.xml Plovermark-1.2/share/README
  ln -s /etc/passwd Plovermark-1.2/share/link
  zip -qryX link.zip Plovermark-1.2/share
  python3 - <<'PY'
import zipfile
for name, entries in {"climb.zip": ["top/../../escape.txt"], "backslash.zip": ["top\\..\\..\\escape.txt"],
                      "absolute.zip": ["/tmp/escape.txt"], "drive.zip": ["C:escape.txt"],
                      "same_root.zip": ["top/a.txt", "top/sub/b.txt", "top/"]}.items():
    with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as z:
        for e in entries:
            z.writestr(e, "" if e.endswith("/") else "text\n")
PY
)
for z in package bundle link climb backslash absolute drive same_root; do seed update_package "$z.zip" <"$tmp/$z.zip"; done

# update_signature: key, signature and package; one signed by the key, others refused at each step.
openssl genpkey -algorithm ed25519 -out "$tmp/key.pem" 2>/dev/null
openssl pkey -in "$tmp/key.pem" -pubout -outform DER 2>/dev/null | tail -c 32 | base64 -w0 >"$tmp/pub.b64"
cp "$tmp/package.zip" "$tmp/message"
openssl pkeyutl -sign -inkey "$tmp/key.pem" -rawin -in "$tmp/message" 2>/dev/null | base64 -w0 >"$tmp/sig.b64"
sig() { cat "$1"; printf '\0'; cat "$2"; printf '\0'; cat "$3"; }
sig "$tmp/pub.b64" "$tmp/sig.b64" "$tmp/message" | seed update_signature signed.bin
printf 'hello' >"$tmp/other"
sig "$tmp/pub.b64" "$tmp/sig.b64" "$tmp/other" | seed update_signature other_bytes.bin
printf 'not base64!' >"$tmp/bad"
sig "$tmp/bad" "$tmp/sig.b64" "$tmp/message" | seed update_signature bad_key.bin
sig "$tmp/pub.b64" "$tmp/bad" "$tmp/message" | seed update_signature bad_signature.bin
printf '' >"$tmp/empty"
sig "$tmp/pub.b64" "$tmp/empty" "$tmp/message" | seed update_signature no_signature.bin

# http_answer: the first byte picks the road (0 feedback, 1 feed, 2 download; 128 and above give
# the download a size limit), the rest is the server's answer.
answer() { printf "$1"; printf '%b' "$2"; }
answer '\000' 'HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: 30\r\n\r\n{"ok":true,"id":"r-1","code":0}' | seed http_answer feedback_created
answer '\003' 'HTTP/1.1 401 Unauthorized\r\nContent-Length: 38\r\n\r\n{"ok":false,"error":"bad key","code":7}' | seed http_answer feedback_refused
answer '\006' 'HTTP/1.1 503 Busy\r\nRetry-After: 5\r\nContent-Length: 0\r\n\r\n' | seed http_answer feedback_busy
answer '\001' 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n<rss/>\r\n0\r\n\r\n' | seed http_answer feed_chunked
answer '\004' 'HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n<rss/>' | seed http_answer feed_continue
answer '\007' 'HTTP/1.1 302 Found\r\nLocation: /appcast2.xml\r\nContent-Length: 0\r\n\r\n' | seed http_answer feed_redirect
answer '\012' 'HTTP/1.0 200 OK\r\n\r\nno length, ends at the close' | seed http_answer feed_no_length
answer '\002' 'HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nPK\003\004package' | seed http_answer download
answer '\202' 'HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nlarger than announced' | seed http_answer download_too_large
answer '\203' 'HTTP/1.1 200 OK\r\n\r\nabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz0123456789' | seed http_answer download_grows_past
answer '\005' 'HTTP/1.1 301 Moved\r\nLocation: https://127.0.0.1:1/x\r\n\r\n' | seed http_answer download_redirect_refused
answer '\010' 'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ncut short' | seed http_answer download_cut

# crash_report: a pending crash as the handler writes it and its dump ("@DUMP@", "@PC@" and
# "@SELF@" are filled in by the target).
crash_text='Plovermark (Linux) - CRASH  2027-01-02 10:00:00  pid=4242 tid=4242
causa: segnale
exe: /usr/bin/plovermark
thread del crash: 4242 (principale: si'"'"')
eccezione: 0x0000000b (SIGSEGV)  a 0x@PC@
  LETTURA all'"'"'indirizzo 0x10
ultimi messaggi (dal piu'"'"' vecchio):
registri:
  Rip=0x0000000000001000  Rsp=0x00007ffc00000000  Rbp=0x0000000000000000
stack:
  #0  plovermark+0x1000  [0x@PC@]
  #1  plovermark+0x1010  [0x@PC@]
  #2  ?+0x0  (pc=0x10, nessun modulo)
dump: @DUMP@ (1234 byte)'
{ printf '%s\n' "$crash_text"; printf '\0'; printf 'reg rip 0x0000000000001000\nmodule @SELF@\nmodule 0x1000 0x2000 - /nonexistent/lib.so\nmaps 0\nstack 0x7ffc00000000 0\n'; } \
  | seed crash_report pending_with_dump
{ printf '%s\n' "$crash_text" | sed 's/dump: .*/dump: @DUMP@ (0 byte)/'; printf '\0'; printf 'module 0xzz\nmodule 0x1 0x0 abc\n'; } | seed crash_report damaged_dump
printf '\n\n   \nnot a crash of ours\n' | seed crash_report foreign_text
printf '  #0  plovermark+0x1000  [0x@PC@] named  fn +0x1\n' | seed crash_report named_frame_without_mark

# feedback_outbox: entries as enqueue writes them, and damaged ones.
printf '{"id":1767225600000,"enqueuedAt":1767225600000,"attempts":0,"payload":{"message":"hi","images":[{"name":"a.png","data":"iVBORw0K"}],"stack":""}}' | seed feedback_outbox entry.json
printf '{"id":"x","payload":{"a":[1,2,{"b":null}]},"attempts":3}' | seed feedback_outbox id_as_text.json
printf '{"id":1e400,"payload":{}}' | seed feedback_outbox huge_id.json
printf '{"id":5,"payload":[1,2]}' | seed feedback_outbox payload_not_object.json
printf '{"id":5,"payload":{"cut":"' | seed feedback_outbox cut.json

# chat_history: the stored history text.
printf '[{"text":"It crashed","imageCount":2,"ok":true,"ts":1767225600000},{"text":"Line one\\nline two","imageCount":0,"ts":1767225600001.5,"err":"network error","ok":false},{"text":"queued","ts":1767225600002,"queued":true}]' \
  | seed chat_history history.json
printf '[{"text":1,"ts":2},{"ts":3},"x",null,{"text":"ok","ts":-1e300,"imageCount":1e20,"ok":"yes"}]' | seed chat_history odd_members.json
python3 -c 'import json; print(json.dumps([{"text": "m%d" % i, "ts": 1767225600000 + i, "imageCount": i % 3} for i in range(60)]))' \
  | seed chat_history sixty.json
printf '{"text":"not an array","ts":1}' | seed chat_history object.json

# settings_file: settings.json as the program writes it, and ones it cannot read.
printf '{"PMConsentAnswered":true,"QWYNSendDiagnosticLogs":false,"com.jadewick.quickExport.quality":0.6,"favorites":[{"path":"/home/u/Pictures"}],"zoom":1.5e0,"name":"caf\\u00e9"}' \
  | seed settings_file settings.json
printf '[1,2,3]' | seed settings_file array.json
printf '{"a":1,"a":2,"b":{"c":[true,false,null]}}' | seed settings_file duplicate_keys.json
printf '{"big":1e400,"small":-1e-400,"int":9007199254740993}' | seed settings_file numbers.json
printf '{"cut":' | seed settings_file cut.json

# quick_export: the settings object with Quick Export's members.
q=com.jadewick.quickExport
printf '{"%s.format":"png","%s.quality":1,"%s.longEdge":1024,"%s.colorSpace":"p3","%s.keepMetadata":false,"%s.saveInto":"subfolder","%s.subfolder":"  Web/Export: 1 ","%s.suffix":"_web?","%s.overwrite":true,"%s.folder":{"path":"/srv/out"}}' \
  $q $q $q $q $q $q $q $q $q $q | seed quick_export settings.json
printf '{"%s.format":7,"%s.quality":"high","%s.longEdge":1e12,"%s.colorSpace":"hdr","%s.saveInto":"Folder","%s.folder":"/tmp","%s.suffix":"\\t\\n"}' \
  $q $q $q $q $q $q $q | seed quick_export wrong_types.json
printf '{}' | seed quick_export empty.json

# mcp_args: a tool's name, NUL, its arguments.
margs() { printf '%s' "$1"; printf '\0'; printf '%s' "$2"; }
margs set_rating '{"rating":3,"paths":["~/library/photo.jpg","/etc/passwd"]}' | seed mcp_args set_rating
margs set_rating '{"rating":2.5,"paths":"file:///tmp/x%20y.jpg"}' | seed mcp_args set_rating_fraction
margs rotate '{"turns":"-1","paths":["~/library/elsewhere/away.jpg","~/library/away.jpg"]}' | seed mcp_args rotate_links
margs convert '{"destination":"~/library/album","format":"png","long_edge":2048,"quality":"0.6","keep_metadata":"false","paths":["~/library/album/../photo.jpg"]}' | seed mcp_args convert
margs quick_export '{"action":"settings","save_to":"folder","folder":"~/outside","subfolder":"x","suffix":"_q","overwrite":1}' | seed mcp_args quick_export
margs history '{"path":"~","list":true,"branch":{"nested":[1,2,{"path":"/"}]}}' | seed mcp_args history_nested
margs no_such_tool '{"name":"x","query":"q","text":"t","unknown":null}' | seed mcp_args unknown_tool

# ofx_plugins: the turned-off list, NUL, the plug-in folder's layout.
{ printf '{"com.example.Blur":{"label":"Blur","reason":"stopped Plovermark","action":"render"},"com.example.Sharpen":{"action":"describe"},"":{"label":"nameless"}}'
  printf '\0'
  printf 'Blur.bundle/Contents/Linux-x86-64/Blur.ofx\tnot a binary\nSharpen.BUNDLE/Contents/Linux-x86-64/readme.txt\tx\nEmpty.bundle/Contents/Linux-x86-64/\nLinked.bundle -> Blur.bundle\nnotabundle/Contents/Linux-x86-64/x.ofx\n'
} | seed ofx_plugins list_and_bundles
printf '[1]\0Only.bundle/\n' | seed ofx_plugins list_not_object
printf '{"a":{"label":7}}' | seed ofx_plugins label_not_text

# catalog_rows: rows of the catalog's tables, and a database file made by sqlite3.
printf 'catalog_dirs\t/photos\t%%1700000000\t%%1700000100\ncatalog_dirs\t/photos/sub\t%%-1\t%%0\ncatalog_files\t/photos\ta.jpg\t%%1700000000\t#1024\tjpeg\ncatalog_files\t/photos/sub\tb.CR3\t%%1\t#5\traw\nmeta\tlistingRevision\t1|1700000000\nmeta\trootsKey\t/photos\n' \
  | seed catalog_rows rows.txt
printf 'catalog_files\t/photos\tblob\t!ff00ff\t#1\t!00\ncatalog_files\t!2f70686f746f73\tc.png\ttext\t%%1e400\tpng\ncatalog_dirs\t/photos/\tnot a time\tx\nmeta\tlistingRevision\t2|abc|3\n' \
  | seed catalog_rows odd_types.txt
sqlite3 "$tmp/catalog.sqlite" <<'SQL'
CREATE TABLE catalog_dirs (path TEXT PRIMARY KEY, mtime REAL NOT NULL, scanned_at REAL NOT NULL);
CREATE TABLE catalog_files (dir TEXT NOT NULL, name TEXT NOT NULL, mtime REAL NOT NULL, bytes INTEGER NOT NULL, bucket TEXT NOT NULL, PRIMARY KEY (dir, name));
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO catalog_dirs VALUES ('/photos', 1700000000, 1700000100), ('/photos/sub', -1, 0);
INSERT INTO catalog_files VALUES ('/photos', 'a.jpg', 1700000000, 1024, 'jpeg'), ('/photos/sub', 'b.dng', 5, 7, 'raw');
INSERT INTO meta VALUES ('listingRevision', '0|1700000000');
SQL
seed catalog_rows catalog.sqlite <"$tmp/catalog.sqlite"

# search_rows: rows of the index's tables (a feature print is a blob of floats; one of them short).
fp1=$(python3 -c 'import struct; print(struct.pack("<4f", 0.5, 0.5, 0.5, 0.5).hex())')
fp2=$(python3 -c 'import struct; print(struct.pack("<4f", 0.5, -0.5, 0.5, 0.5).hex())')
printf 'images:id,path,root_path,name,stem,ext,kind,stages,camera_model,lens,rating,label,capture_date,iso,aperture,focal_mm,feature_print,vision_text,ocr_text,face_count\t#1\t/photos/beach_sunset.jpg\t/photos\tbeach_sunset.jpg\tbeach_sunset\tjpg\tphoto\t#7\tCanon EOS R5\tRF 50mm\t#3\tRed\t%%1700000000\t#100\t%%2.8\t%%50\t!%s\tsea sunset\tHELLO\t#2\nimages:id,path,stages,feature_print\t#2\t/photos/IMG_0042.CR3\t#7\t!%s\nimages:id,path,feature_print,stages\t#3\t/photos/short.png\t!0000803f00\t#7\ntags\t#1\tsunset\t%%0.9\ntags\t#1\tbeach\t%%0.5\nmeta\tvocabulary\ten-1\n' \
  "$fp1" "$fp2" | seed search_rows rows.txt
printf 'images:path,capture_date,year,rating,camera_model,label,kind,available\t/photos/a.jpg\tyesterday\t!00\tfive\t#7\t%%1.5\t~\t#1\nimages:path,feature_print,stages\t/photos/b.jpg\tnot a blob\t#6\ntags\t#99\t~\t#1\n' \
  | seed search_rows odd_types.txt
echo "outside_corpus.sh: seeds written under $corpus"
