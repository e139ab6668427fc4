#!/usr/bin/env python3
# Regenerates the two test payload folders beside this script:
#   recognition_payload/  the rules of the three versions (checksum A and
#                         size A of the releases) with small stand-in classes
#                         as the installed state (checksum B and size B)
#   rules_payload/        one small rule text or location file per case
# Checksums are taken from coreutils cksum. Run from any folder.
import os, shutil, subprocess

here = os.path.dirname(os.path.abspath(__file__))
locations = open(os.path.join(here, '../../payload/0022/WINDOWS/locations.txt'), 'rb').read()


def cksum(data):
    out = subprocess.run(['cksum'], input=data, capture_output=True, check=True).stdout
    s, n = out.split()[:2]
    return int(s), int(n)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def recognition():
    root = os.path.join(here, 'recognition_payload')
    shutil.rmtree(root, ignore_errors=True)
    release = {'0022': {'Base': (2140901068, 37991), 'Editor': (128901874, 38274)},
               '0023': {'Base': (4051706699, 37991), 'Editor': (128901874, 38274)},
               '1.0-rc2': {'Base': (2663511420, 38314), 'Editor': (1658854732, 38988)}}
    common = ('file:arduino.exe\nfile:rxtxSerial.dll\nfile:cygwin1.dll\nfile:lib/core.jar\n'
              'file:lib/RXTXcomm.jar\nfile:lib/core.jar\nfile:lib/keywords.txt\n'
              'file:hardware/arduino/boards.txt\ndir:hardware/arduino/cores\ndir:libraries\n'
              'dir:hardware/tools/avr/bin\ndir:reference\ndir:examples\n')
    names = []
    for v in ['0022', '0023', '1.0-rc2']:
        own = {}
        for cls in ['Base', 'Editor', 'Sketch']:
            # Editor is the same class in 0022 and 0023, as in the releases.
            tag = '0022-0023' if cls == 'Editor' and v != '1.0-rc2' else v
            body = b'\xca\xfe\xba\xbe\x00\x00\x00\x32' + (
                'test payload class processing/app/%s of %s\n' % (cls, tag)).encode() * 3
            name = '%s/WINDOWS/processing/app/%s.class' % (v, cls)
            write(os.path.join(root, name), body)
            names.append(name)
            own[cls] = cksum(body)
        rules = common
        for cls in ['Base', 'Editor']:
            a, b = release[v][cls], own[cls]
            rules += 'zipcksum:lib/pde.jar %d %d %d %d processing/app/%s.class\n' % (
                a[0], a[1], b[0], b[1], cls)
        rules += '\n' if v != '1.0-rc2' else '\n\n'
        write(os.path.join(root, v, 'WINDOWS/directory_criteria.txt'), rules.encode())
        write(os.path.join(root, v, 'WINDOWS/locations.txt'), locations)
        names += [v + '/WINDOWS/directory_criteria.txt', v + '/WINDOWS/locations.txt']
    write(os.path.join(root, 'payload.list'),
          ('# The rules of the three versions; small stand-in classes are the\n'
           '# installed state. Made by ../make_test_payloads.py.\n' +
           '\n'.join(names) + '\n').encode())


def rules():
    root = os.path.join(here, 'rules_payload')
    shutil.rmtree(root, ignore_errors=True)
    # The members of the archive that the test writes: keep in step with
    # arduino_rules_test.cpp.
    s, n = cksum(b'member text\n')
    s2, n2 = cksum(b'spaced\n')
    cut = 'accept-all-with-a-prefix-longer-than-sixty-three-characters-is-cut-xyz'
    assert len(cut) == 70
    criteria = [
        (cut, '# no rule here\n'),
        ('unknown-keyword', 'files:missing\nfolder:missing\nzip:missing\n'),
        ('capitals', 'FILE:missing\nDir:missing\nZIPFILE:missing\nZipCksum:missing 1 2 3 4 m\n'),
        ('leading-blank', ' file:missing\n\tdir:missing\n  zipcksum:x 1 2 3 4 m\n'),
        ('crlf', 'file:arduino.exe\r\n'),
        ('lf', 'file:arduino.exe\n'),
        ('no-final-lf-pass', 'file:lib/pde.jar'),
        ('no-final-lf-fail', 'file:arduino.exe\nfile:missing.exe'),
        ('empty-rules', ''),
        ('relative', 'file:cwd-marker.txt\ndir:lib\n'),
        ('spaces', 'file:my file.txt\n'),
        ('first-failure', 'file:arduino.exe\n\n# comment\ndir:lib\nfile:missing.txt\nfile:also\n'),
        ('dir-on-file', 'dir:arduino.exe\n'),
        ('dir-missing', 'dir:nothing\n'),
        ('zipfile-ok', 'zipfile:lib/pde.jar\n'),
        # 9 characters: the versions text reaches 253 here and stops.
        ('zip-nozip', 'zipfile:arduino.exe\n'),
        ('zip-no-space', 'zipcksum:lib/pde.jar\n'),
        ('zip-not-number', 'zipcksum:lib/pde.jar x 1 2 3 m.txt\n'),
        ('zip-three-numbers', 'zipcksum:lib/pde.jar 1 2 3\n'),
        ('zip-no-member', 'zipcksum:lib/pde.jar 1 2 3 4\n'),
        ('zip-overflow', 'zipcksum:lib/pde.jar 4294967296 2 3 4 m.txt\n'),
        ('zip-many-spaces', 'zipcksum:lib/pde.jar   %d   %d   1   2   m.txt\n' % (s, n)),
        ('zip-member-case', 'zipcksum:lib/pde.jar %d %d 1 2 M.TXT\n' % (s, n)),
        ('zip-state-b', 'zipcksum:lib/pde.jar 1 2 %d %d m.txt\n' % (s, n)),
        ('zip-mixed', 'zipcksum:lib/pde.jar %d 2 1 %d m.txt\n' % (s, n)),
        ('zip-size-differs', 'zipcksum:lib/pde.jar %d 5 %d 6 m.txt\n' % (s, s)),
        ('zip-checksum-differs', 'zipcksum:lib/pde.jar 1 %d 2 %d m.txt\n' % (n, n)),
        ('zip-spaced-member', 'zipcksum:lib/pde.jar %d %d 1 2 dir/with space.txt\n' % (s2, n2)),
        ('zip-empty-member', 'zipcksum:lib/pde.jar %d %d 1 2 \n' % (s, n)),
        ('zip-not-zip', 'zipcksum:arduino.exe %d %d 1 2 m.txt\n' % (s, n)),
        ('zip-missing-jar', 'zipcksum:lib/none.jar %d %d 1 2 m.txt\n' % (s, n)),
        ('long-line', 'file:' + 'a' * 800 + '\n'),
    ]
    locs = [
        ('loc-std', locations),
        ('loc-crlf', locations.replace(b'\n', b'\r\n')),
        ('loc-comment-first', b'# KEY is set below\nKEY\t"never/"\n'),
        ('loc-long', b'KEY "' + b'v' * 300 + b'"\n'),
        ('loc-noclose', b'KEY "runs/to the end\n'),
        ('loc-nextline', b'KEY\n\t"next/line/"\n'),
        ('loc-nextline-crlf', b'KEY\r\n\t"next/line/"\r\n'),
        ('loc-endkey', b'OTHER "x"\nKEY'),
        ('loc-blank-end', b'KEY  \n\t '),
        ('loc-newline-in-value', b'KEY "two\nlines"\n'),
        ('loc-empty-value', b'KEY ""\n'),
    ]
    names = []
    for p, text in criteria:
        write(os.path.join(root, p, 'WINDOWS/directory_criteria.txt'), text.encode())
        names.append(p + '/WINDOWS/directory_criteria.txt')
    for p, data in locs:
        write(os.path.join(root, p, 'WINDOWS/locations.txt'), data)
        names.append(p + '/WINDOWS/locations.txt')
    write(os.path.join(root, 'payload.list'),
          ('# One small rule text or location file per case. Made by\n'
           '# ../make_test_payloads.py.\n' + '\n'.join(names) + '\n').encode())


recognition()
rules()
