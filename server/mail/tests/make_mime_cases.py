#!/usr/bin/python3
"""Writes mails made by Python's email package, one folder per case:
message.eml (CR LF line ends, as a POP3 server hands it out) and expected/,
which holds every attachment a mail reader finds, under the name the server
must save it as, with the bytes that reader decodes.

Usage: make_mime_cases.py OUTDIR
"""
import os
import random
import sys
from email import message_from_bytes, policy
from email.message import EmailMessage

rng = random.Random(36)


def binary(n):
    # Every byte value, CR LF pairs and NULs among them.
    data = bytes(range(256)) + b"\r\n\x00\r\n" + bytes(rng.randrange(256) for _ in range(n))
    return data


def new_message(sender="Ann Example <ann@example.org>"):
    m = EmailMessage()
    m["From"] = sender
    m["To"] = "mailbox@example.com"
    m["Subject"] = "documents"
    m.set_content("Please convert the attached files.\n")
    return m


def documents(parsed):
    """Every part a mail reader offers as a file: named leaves at any level,
    forwarded mails opened, a mail that is one document taken whole."""
    if parsed.get_content_type() == "message/rfc822":
        return [d for inner in parsed.get_payload() for d in documents(inner)]
    if parsed.is_multipart():
        return [d for p in parsed.get_payload() for d in documents(p)]
    if parsed.get_filename() is not None and parsed.get_content_disposition() in ("attachment", "inline", None):
        return [parsed]
    return []


def write_case(out, name, message, expected_names, raw=None, check_names=False):
    folder = os.path.join(out, name)
    os.makedirs(os.path.join(folder, "expected"))
    if raw is None:
        raw = message.as_bytes(policy=policy.SMTP)
    with open(os.path.join(folder, "message.eml"), "wb") as f:
        f.write(raw)
    # The oracle: what Python's own parser decodes from the same bytes, the
    # names as its get_filename() reads them (RFC 2231 and encoded words).
    parsed = message_from_bytes(raw, policy=policy.default)
    attachments = documents(parsed)
    assert len(attachments) == len(expected_names), (name, len(attachments))
    for part, saved in zip(attachments, expected_names):
        if check_names:
            assert part.get_filename() == saved, (name, part.get_filename(), saved)
        with open(os.path.join(folder, "expected", saved), "wb") as f:
            f.write(part.get_payload(decode=True))


def main():
    out = sys.argv[1]

    m = new_message()
    pdf = binary(5000)
    m.add_attachment(pdf, maintype="application", subtype="pdf", filename="report.pdf")
    m.add_attachment("plain line\r\nsecond line\r\n", subtype="plain", filename="notes.txt", cte="7bit")
    m.add_attachment("caf\u00e9 = cr\u00e8me " * 20 + "\ntrailing blank \n", subtype="plain", filename="qp.txt",
                     cte="quoted-printable")
    m.add_attachment(binary(300), maintype="application", subtype="msword", filename="letter.doc")
    m.add_attachment(binary(100), maintype="application", subtype="pdf", filename="inline.pdf",
                     disposition="inline")
    m.add_attachment(binary(50), maintype="application", subtype="octet-stream",
                     filename="r\u00e9sum\u00e9.pdf")
    write_case(out, "mixed", m,
               ["report.pdf", "notes.txt", "qp.txt", "letter.doc", "inline.pdf", "r\u00e9sum\u00e9.pdf"])

    # The names mailers write: encoded words in base64 and Q, in UTF-8 and
    # Latin-1, and a long one that Python folds into RFC 2231 continuations.
    m = new_message()
    long_name = "Quartalsbericht \u00fcber die Verm\u00f6genslage der Gesellschaft " * 2 + ".pdf"
    names = {
        "b.pdf": ("Bericht-\u00dc-B.pdf", 'filename="=?UTF-8?B?%s?="'),
        "q.pdf": ("Bericht-\u00dc-Q.pdf", 'filename="=?utf-8?q?%s?="'),
        "latin1.pdf": ("R\u00e9sum\u00e9.pdf", 'filename="=?ISO-8859-1?Q?%s?="'),
    }
    for key, (text, _) in names.items():
        m.add_attachment(binary(20 + len(key)), maintype="application", subtype="pdf", filename=key)
    m.add_attachment(binary(33), maintype="application", subtype="pdf", filename=long_name)
    raw = m.as_bytes(policy=policy.SMTP)
    import base64
    import quopri
    for key, (text, form) in names.items():
        if "B?" in form:
            word = base64.b64encode(text.encode()).decode()
        else:
            charset = "latin-1" if "8859" in form else "utf-8"
            word = quopri.encodestring(text.encode(charset), header=True).decode()
        raw = raw.replace(('filename="%s"' % key).encode(), (form % word).encode())
    write_case(out, "encodings", None,
               ["Bericht-\u00dc-B.pdf", "Bericht-\u00dc-Q.pdf", "R\u00e9sum\u00e9.pdf", long_name], raw, True)
    assert b"filename*1*=" in raw

    # A forwarded mail carrying a PDF, and a mail that is one PDF.
    inner = new_message("Bob <bob@example.org>")
    inner.add_attachment(binary(70), maintype="application", subtype="pdf", filename="forwarded.pdf")
    m = new_message()
    m.add_attachment(inner, filename="Fwd.eml")
    write_case(out, "forwarded", m, ["forwarded.pdf"], None, True)
    m = EmailMessage()
    m["From"] = "Ann Example <ann@example.org>"
    m["Subject"] = "scan"
    m.set_content(binary(90), maintype="application", subtype="pdf", disposition="attachment",
                  filename="Scan \u00fc.pdf")
    write_case(out, "single-part", m, ["Scan \u00fc.pdf"], None, True)

    m = new_message()
    for i in range(3):
        m.add_attachment(binary(100 + i), maintype="application", subtype="pdf", filename="report.pdf")
    write_case(out, "duplicates", m, ["report.pdf", "report_0.pdf", "report_1.pdf"])

    m = new_message()
    m.add_attachment(binary(10), maintype="application", subtype="pdf", filename="../../etc/evil.pdf")
    m.add_attachment(binary(11), maintype="application", subtype="pdf", filename="..")
    m.add_attachment(binary(12), maintype="application", subtype="msword", filename="a/b\\c.doc")
    write_case(out, "traversal", m, ["_.._etc_evil.pdf", "attachment", "a_b_c.doc"])


if __name__ == "__main__":
    main()
