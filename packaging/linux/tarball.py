"""Packs a folder into a .tar.gz the same way in every build: entries sorted, each with
the one given time, owner root, mode 755 for folders and programs and 644 for the rest;
gzip names no file and no time. So neither the clock, the umask, the user, the files'
times nor the file system's order reaches the tarball.
    tarball.py OUT.tar.gz SECONDS FOLDER NAME   (packs FOLDER/NAME, stored as NAME/...)"""
import gzip
import io
import os
import sys
import tarfile


def entries(folder, name):
    yield name
    for parent, dirs, files in os.walk(os.path.join(folder, name)):
        dirs.sort()
        for entry in sorted(dirs + files):
            yield os.path.relpath(os.path.join(parent, entry), folder)


def main(out, seconds, folder, name):
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for path in sorted(entries(folder, name)):
            full = os.path.join(folder, path)
            if os.path.islink(full):
                raise SystemExit(f"tarball.py: {path} is a symbolic link; the tarball holds none")
            info = tarfile.TarInfo(path)
            info.mtime = int(seconds)
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            if os.path.isdir(full):
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                tar.addfile(info)
                continue
            info.mode = 0o755 if os.access(full, os.X_OK) else 0o644
            info.size = os.path.getsize(full)
            with open(full, "rb") as f:
                tar.addfile(info, f)
    partial = out + ".partial"
    with open(partial, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0,
                                                   compresslevel=9) as z:
        z.write(data.getvalue())
    os.replace(partial, out)


if __name__ == "__main__":
    main(*sys.argv[1:])
