"""Overwrites the package-kind marker in an executable, in place.

usage: patch_package_kind.py EXECUTABLE KIND   (KIND: three letters, e.g. DEB)
"""
import sys

MARKER = b"__TARNEL_PACKAGE_KIND___UNK"


def main(path: str, kind: str) -> None:
    if len(kind) != 3 or not kind.isalpha():
        sys.exit(f"patch_package_kind: bad kind {kind!r}")
    with open(path, "rb") as f:
        data = f.read()
    if data.count(MARKER) != 1:
        sys.exit(f"patch_package_kind: {path} holds the marker {data.count(MARKER)} times, not once")
    with open(path, "r+b") as f:
        f.seek(data.index(MARKER) + len(MARKER) - 3)
        f.write(kind.encode("ascii"))


if __name__ == "__main__":
    main(*sys.argv[1:])
