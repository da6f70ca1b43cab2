#!/usr/bin/python3
"""Prints every object of a PDF as qpdf reads it, one line per object:
"obj:N G R<TAB>canonical value" and "trailer<TAB>canonical value".

Input: the output of "qpdf --json=2 --json-key=qpdf FILE" on standard input.
qpdf writes real numbers as the file spells them (for example "4."), which is
not strict JSON, so a small parser that keeps number texts is used.

Canonical values (the lexer test prints the same form):
  null, true, false; numbers as "%.10g"; strings "s:" + hex of the bytes
  (UTF-16 text as its UTF-8 bytes); names "/" + hex of the bytes;
  references "R:N,G"; arrays "[a,b]"; dictionaries "{k=v,...}" sorted by key,
  entries whose value is null left out; streams "stream" + their dictionary.
"""
import sys


class Parser:
    def __init__(self, text):
        self.text = text
        self.at = 0

    def skip(self):
        while self.at < len(self.text) and self.text[self.at] in ' \t\r\n':
            self.at += 1

    def value(self):
        self.skip()
        c = self.text[self.at]
        if c == '{':
            self.at += 1
            items = {}
            self.skip()
            if self.text[self.at] == '}':
                self.at += 1
                return items
            while True:
                key = self.value()
                self.skip()
                assert self.text[self.at] == ':'
                self.at += 1
                items[key] = self.value()
                self.skip()
                c = self.text[self.at]
                self.at += 1
                if c == '}':
                    return items
                assert c == ','
        if c == '[':
            self.at += 1
            items = []
            self.skip()
            if self.text[self.at] == ']':
                self.at += 1
                return items
            while True:
                items.append(self.value())
                self.skip()
                c = self.text[self.at]
                self.at += 1
                if c == ']':
                    return items
                assert c == ','
        if c == '"':
            end = self.at + 1
            out = []
            while self.text[end] != '"':
                if self.text[end] == '\\':
                    e = self.text[end + 1]
                    if e == 'u':
                        out.append(chr(int(self.text[end + 2:end + 6], 16)))
                        end += 6
                        continue
                    out.append({'n': '\n', 'r': '\r', 't': '\t', 'b': '\b', 'f': '\f'}.get(e, e))
                    end += 2
                    continue
                out.append(self.text[end])
                end += 1
            self.at = end + 1
            text = ''.join(out)
            # Surrogate pairs written as two \u escapes become one character.
            return text.encode('utf-16', 'surrogatepass').decode('utf-16')
        for word, result in (('true', True), ('false', False), ('null', None)):
            if self.text.startswith(word, self.at):
                self.at += len(word)
                return result
        end = self.at
        while end < len(self.text) and self.text[end] in '+-.0123456789eE':
            end += 1
        number = Number(self.text[self.at:end])
        self.at = end
        return number


class Number(str):
    pass


def name_bytes(text):
    if text.startswith('n:'):
        text = text[2:]
        raw = text[1:].encode('utf-8')
        out = bytearray()
        i = 0
        while i < len(raw):
            if raw[i:i + 1] == b'#' and i + 2 < len(raw):
                out.append(int(raw[i + 1:i + 3], 16))
                i += 3
            else:
                out.append(raw[i])
                i += 1
        return bytes(out)
    return text[1:].encode('utf-8')


def canon(value):
    if value is None:
        return 'null'
    if value is True:
        return 'true'
    if value is False:
        return 'false'
    if isinstance(value, Number):
        return '%.10g' % float(value)
    if isinstance(value, list):
        return '[' + ','.join(canon(v) for v in value) + ']'
    if isinstance(value, dict):
        entries = sorted('/' + name_bytes(k).hex() + '=' + canon(v) for k, v in value.items() if v is not None)
        return '{' + ','.join(entries) + '}'
    if value.startswith('u:'):
        return 's:' + value[2:].encode('utf-8').hex()
    if value.startswith('b:'):
        return 's:' + value[2:].lower()
    if value.startswith('/') or value.startswith('n:/'):
        return '/' + name_bytes(value).hex()
    if value.endswith(' R'):
        number, generation, _ = value.split(' ')
        return 'R:%s,%s' % (number, generation)
    raise ValueError('unexpected value %r' % value)


def main():
    document = Parser(sys.stdin.read()).value()
    for key, entry in document['qpdf'][1].items():
        if 'stream' in entry:
            print('%s\tstream%s' % (key, canon(entry['stream']['dict'])))
        else:
            print('%s\t%s' % (key, canon(entry['value'])))


main()
