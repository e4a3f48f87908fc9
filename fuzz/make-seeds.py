#!/usr/bin/python3
"""Writes libFuzzer seed files from the test vectors of tests/data."""
import hashlib, json, os, sys

corpora, out = sys.argv[1], sys.argv[2]

def write(target, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)

def records(name):
    with open(os.path.join(corpora, name), encoding='utf-8') as f:
        for line in f:
            if line.strip() and not line.startswith('#'):
                yield json.loads(line)

for r in records('uri_and_form.jsonl'):
    if r['kind'] == 'uri' and 'uri' in r:
        write('link', r['uri'].encode())
    elif r['kind'] in ('ipv4_literal', 'ipv6_literal') and 'uri' in r:
        write('link', r['uri'].encode())
    elif r['kind'] == 'form':
        write('link', ('qav://jackin?' + r['query']).encode())
        write('link', ('qav://battleonly?' + r['query']).encode())

for r in records('link_reading.jsonl'):
    write('link', bytes.fromhex(r['link_hex']) if 'link_hex' in r else r['link'].encode())

for r in records('windows_cmdline.jsonl'):
    if r['kind'] in ('build', 'roundtrip') and 'program' in r:
        write('cmdline', b'\xff'.join(x.encode() for x in [r['program']] + r['args']))
    elif r['kind'] == 'parse':
        args = r.get('argv_ucrt') or []
        if args:
            write('cmdline', b'\xff'.join(x.encode() for x in args))

for text in ['{}', '[]', '42', '', '{"qav_web.exePath":"C:\\\\a.exe","x":[1,{"y":null}]}',
             '{"big":18446744073709551615,"n":-9223372036854775808,"f":1e300,"s":"\\u00e9"}']:
    write('settings', text.encode())

for text in ['', '[Default Applications]\nx-scheme-handler/qav=old.desktop;\n',
             '[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n'
             'text/html=b.desktop;\r\n# x-scheme-handler/qav=c\n',
             'x-scheme-handler/qav=stray;\n[Default Applications]\n [Default Applications] \n'
             'x-scheme-handler/qav = a;\nx-scheme-handler/qav=b;',
             '[Added Associations]\nx-scheme-handler/qav=a.desktop;ours.desktop;b\\;c; d \\\n'
             '[Removed Associations]\nx-scheme-handler/qav=ours.desktop;\n'
             '[Added Associations]\nx-scheme-handler/qav=e;\n']:
    write('mimeapps', text.encode())
