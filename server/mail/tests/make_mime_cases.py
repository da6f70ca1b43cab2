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


def write_case(out, name, message, expected_names):
    folder = os.path.join(out, name)
    os.makedirs(os.path.join(folder, "expected"))
    raw = message.as_bytes(policy=policy.SMTP)
    with open(os.path.join(folder, "message.eml"), "wb") as f:
        f.write(raw)
    # The oracle: what Python's own parser decodes from the same bytes.
    parsed = message_from_bytes(raw, policy=policy.default)
    attachments = [p for p in parsed.iter_parts() if p.get_content_disposition() in ("attachment", "inline")
                   and p.get_param("filename", header="content-disposition") is not None]
    assert len(attachments) == len(expected_names), (name, len(attachments))
    for part, saved in zip(attachments, expected_names):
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
               ["report.pdf", "notes.txt", "qp.txt", "letter.doc", "inline.pdf", "utf-8''r%C3%A9sum%C3%A9.pdf"])

    m = new_message()
    for i in range(3):
        m.add_attachment(binary(100 + i), maintype="application", subtype="pdf", filename="report.pdf")
    write_case(out, "duplicates", m, ["report.pdf", "report_0.pdf", "report_1.pdf"])

    m = new_message()
    m.add_attachment(binary(10), maintype="application", subtype="pdf", filename="../../etc/evil.pdf")
    m.add_attachment(binary(11), maintype="application", subtype="pdf", filename="..")
    m.add_attachment(binary(12), maintype="application", subtype="msword", filename="a/b\\c.doc")
    write_case(out, "traversal", m, [".._.._etc_evil.pdf", "attachment", "a_b_c.doc"])


if __name__ == "__main__":
    main()
