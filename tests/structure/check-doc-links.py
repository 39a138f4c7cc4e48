#!/usr/bin/env python3
"""Checks that every relative link and anchor in README.md and docs/*.md resolves.

    check-doc-links.py [--self-test] SOURCE_DIR

A link [text](target) or image ![alt](target) outside code is checked when its
target has no scheme (http:, mailto:): the file or folder must exist, relative
to the page, and inside the source tree; an anchor (#name, or page.md#name)
must be the anchor of a heading of that page, made the way GitHub makes them
(lower case, punctuation dropped, spaces to hyphens, -1, -2 for repeats).
Prints one line per broken link and exits 1 when there is any.
--self-test first runs the checker on a small fixture with known faults and
fails when it reports anything other than exactly those.
"""
import os
import re
import sys
import tempfile

LINK = re.compile(r'!?\[((?:[^\[\]]|\[[^\]]*\])*)\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)')
FENCE = re.compile(r'^\s*(```|~~~)')
HEADING = re.compile(r'^(#{1,6})\s+(.*?)\s*#*\s*$')
CODE_SPAN = re.compile(r'(`+)(.+?)\1')


def prose_lines(text):
    """(line number, line) of the lines outside fenced code blocks."""
    fenced = False
    for number, line in enumerate(text.split('\n'), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line


def slug(heading):
    text = CODE_SPAN.sub(lambda m: m.group(2), heading)
    text = re.sub(r'!?\[([^\]]*)\]\([^)]*\)', r'\1', text)  # a link in a heading counts by its text
    text = re.sub(r'<[^>]+>', '', text)
    text = text.strip().lower()
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path, cache={}):
    if path not in cache:
        with open(path, encoding='utf-8') as f:
            text = f.read()
        seen = {}
        found = set()
        for _, line in prose_lines(text):
            m = HEADING.match(line)
            if not m:
                continue
            base = slug(m.group(2))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else f'{base}-{n}')
        cache[path] = found
    return cache[path]


def pages(root):
    found = [os.path.join(root, 'README.md')]
    docs = os.path.join(root, 'docs')
    if os.path.isdir(docs):
        found += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith('.md'))
    return [p for p in found if os.path.isfile(p)]


def check(root):
    """The broken links under root, as 'page:line: target: reason' lines."""
    root = os.path.realpath(root)
    problems = []
    for page in pages(root):
        with open(page, encoding='utf-8') as f:
            text = f.read()
        rel_page = os.path.relpath(page, root)
        for number, line in prose_lines(text):
            for m in LINK.finditer(CODE_SPAN.sub(lambda c: ' ' * len(c.group(0)), line)):
                target = m.group(2)
                if re.match(r'^[a-zA-Z][a-zA-Z0-9+.-]*:', target):
                    continue
                path_part, _, anchor = target.partition('#')
                where = f'{rel_page}:{number}: {target}'
                if path_part:
                    full = os.path.realpath(os.path.join(os.path.dirname(page), path_part))
                    if not (full == root or full.startswith(root + os.sep)):
                        problems.append(f'{where}: leads out of the source tree')
                        continue
                    if not os.path.exists(full):
                        problems.append(f'{where}: no such file')
                        continue
                else:
                    full = page
                if anchor:
                    if not full.endswith('.md') or os.path.isdir(full):
                        problems.append(f'{where}: an anchor into a file that is not a page')
                    elif anchor not in anchors(full):
                        problems.append(f'{where}: no heading with this anchor')
    return problems


def self_test():
    fixture = {
        'README.md': '# Title\n\n## Set up `vornik-pos` (the CLI)\n\n## Set up `vornik-pos` (the CLI)\n\n'
                     '[good](docs/a.md#first-part) [same page](#set-up-vornik-pos-the-cli-1)\n'
                     '![picture](docs/pic.png) [web](https://example.invalid/x.md) [folder](docs)\n'
                     '[missing file](docs/b.md) [missing anchor](docs/a.md#second-part)\n'
                     '[outside](../elsewhere.md) `[in code](nowhere.md)`\n'
                     '```\n[in a fence](nowhere.md)\n```\n',
        'docs/a.md': '# A\n\n## First part\n\n```\n## Not a heading\n```\n\n'
                     '[back](../README.md#title) [fenced heading](#not-a-heading) [pic anchor](pic.png#x)\n',
        'docs/pic.png': '',
    }
    expected = [
        'README.md:9: docs/b.md: no such file',
        'README.md:9: docs/a.md#second-part: no heading with this anchor',
        'README.md:10: ../elsewhere.md: leads out of the source tree',
        'docs/a.md:9: #not-a-heading: no heading with this anchor',
        'docs/a.md:9: pic.png#x: an anchor into a file that is not a page',
    ]
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, 'src')
        for name, text in fixture.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), 'w', encoding='utf-8') as f:
                f.write(text)
        got = check(root)
    if got != expected:
        print('self-test failed: the checker reported')
        print('\n'.join('  ' + g for g in got) or '  nothing')
        print('instead of')
        print('\n'.join('  ' + e for e in expected))
        return False
    return True


def main(argv):
    args = [a for a in argv if a != '--self-test']
    if len(args) != 1:
        print(__doc__.strip().split('\n\n')[1], file=sys.stderr)
        return 2
    if '--self-test' in argv and not self_test():
        return 1
    root = args[0]
    checked = pages(root)
    if not checked:
        print(f'{root}: no README.md or docs/*.md')
        return 1
    problems = check(root)
    for p in problems:
        print(p)
    print(f'{len(checked)} pages checked, {len(problems)} broken links')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
