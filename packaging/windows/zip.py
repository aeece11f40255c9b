"""Zips files the same way in every build: names sorted, each entry with the one given
time (seconds since 1970, as UTC) and mode 644, no extra fields; so neither the time
zone, the umask, the files' times nor the file system's order reaches the zip.
    zip.py OUT.zip SECONDS FOLDER NAME...  (NAMEs relative to FOLDER, stored as given)"""
import os
import sys
import time
import zipfile


def main(out, seconds, folder, names):
    # A zip's times are local, with no zone, and start in 1980.
    when = time.gmtime(max(int(seconds), 315532800))[:6]
    partial = out + ".partial"
    with zipfile.ZipFile(partial, "w") as z:
        for name in sorted(names):
            entry = zipfile.ZipInfo(name, when)
            entry.create_system = 3  # the mode below is a Unix one
            entry.external_attr = 0o100644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder, name), "rb") as f:
                z.writestr(entry, f.read(), compresslevel=9)
    os.replace(partial, out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:])
