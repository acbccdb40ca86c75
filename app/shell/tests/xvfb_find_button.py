"""Prints "X Y", the centre of a capsule button on the screen read from a PPM on standard input.

"primary" (or "destructive"): the lowest row holding a run of the accent (or danger) colour wide
enough for a button; its run nearest the right edge. "secondary": on the primary button's row,
the nearest run of the secondary grey to its left. "badge": the middle of an artwork's badge.
"unpainted X Y": whether a window within X by Y from the top left is mapped but not painted yet
(a run of black as wide as a button, which the program never draws).
Exits 1 when there is no such thing on the screen.
"""
import sys

ACCENT = (0xBF, 0x3F, 0x1A)
DANGER = (0xD1, 0x24, 0x2F)
# The disc of the approval's check over the artwork (the design system's success colour).
BADGE = (0x1F, 0x88, 0x3D)
SECONDARY = (0xE9, 0xE9, 0xEE)
WIDEST_GAP = 3
NARROWEST = 40


def read_ppm(data):
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise SystemExit("not a P6 picture")
    return int(fields[1]), int(fields[2]), data[at + 1:]


def runs(pixels, width, y, colour):
    """The runs of `colour` on row y as (start, end) pairs, small gaps bridged."""
    found, start, last = [], None, None
    row = pixels[y * width * 3:(y + 1) * width * 3]
    for x in range(width):
        if tuple(row[x * 3:x * 3 + 3]) == colour:
            if start is None or x - last > WIDEST_GAP:
                if start is not None:
                    found.append((start, last))
                start = x
            last = x
    if start is not None:
        found.append((start, last))
    return [r for r in found if r[1] - r[0] + 1 >= NARROWEST]


def main():
    form = sys.argv[1]
    if form == "badge":
        width, height, pixels = read_ppm(sys.stdin.buffer.read())
        found = [i // 3 for i in range(0, len(pixels) - 2, 3) if tuple(pixels[i:i + 3]) == BADGE]
        if len(found) < 500:
            return 1
        print(sum(i % width for i in found) // len(found), sum(i // width for i in found) // len(found))
        return 0
    if form == "unpainted":
        width, height, pixels = read_ppm(sys.stdin.buffer.read())
        right, bottom = min(width, int(sys.argv[2])), min(height, int(sys.argv[3]))
        for y in range(0, bottom, 4):
            row = pixels[y * width * 3:(y * width + right) * 3]
            if b"\0" * (3 * 200) in row:
                print(y)
                return 0
        return 1
    colour = DANGER if form == "destructive" else ACCENT
    width, height, pixels = read_ppm(sys.stdin.buffer.read())
    for y in range(height - 1, -1, -1):
        primary = runs(pixels, width, y, colour)
        if not primary:
            continue
        left, right = primary[-1]
        # The middle of the button: the rows of this run's colour above this one.
        top = y
        centre = (left + right) // 2
        while top > 0 and tuple(pixels[((top - 1) * width + centre) * 3:][:3]) == colour:
            top -= 1
        middle = (top + y) // 2
        if form != "secondary":
            print((left + right) // 2, middle)
            return 0
        others = [r for r in runs(pixels, width, middle, SECONDARY) if r[1] < left]
        if not others:
            return 1
        start, end = others[-1]
        print((start + end) // 2, middle)
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
