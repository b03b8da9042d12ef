#!/usr/bin/env python3
"""Makes the example gallery's cursor files from its preview pictures.

    python3 tools/make_cursors.py           # writes examples/cursors/
    python3 tools/make_cursors.py --check   # fails if those files are stale

Each picture in examples/img/ is drawn at the cursor's size and written as a
Windows cursor: a .cur file (an icon directory of type 2 holding one 32-bit
BGRA bitmap with its AND mask), or for a picture that rotates, a .ani file
(a RIFF "ACON" list of such .cur frames, shown in turn at the picture's own
speed). Only the Python standard library is used, and the output is the
same bytes on every run, so the files are kept in the repository and this
script checks that they still match their pictures.

The drawing covers what the pictures use, and refuses anything else: paths
made of M, L, H, V, A, C and Z commands (absolute or relative), circles,
solid fills and strokes with round joins and caps, and one rotation
animation. Each pixel is the average of 4 x 4 samples (one, where no
edge crosses it).
"""

import math
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PICTURES = ROOT / "examples" / "img"
CURSORS = ROOT / "examples" / "cursors"
SVG = "{http://www.w3.org/2000/svg}"
SAMPLES = 4  # per pixel, in each direction
ANI_FRAMES = 12
JIFFIES_PER_SECOND = 60  # the unit of an .ani file's display rate

# Each cursor: the file, its picture, its size in pixels, and its hotspot in
# the picture's own coordinates (its 32 x 32 viewBox), which is the point
# that clicks. An arrow clicks with its tip, a hand with the tip of its
# pointing finger; a busy spinner has no tip and acts at its centre, as the
# system's own wait cursor does.
CURSOR_TABLE = [
    ("arrow.cur", "arrow.svg", 32, (6, 3)),
    ("arrow_l.cur", "arrow.svg", 64, (6, 3)),
    ("hand.cur", "hand.svg", 32, (13, 3.5)),
    ("busy.ani", "busy.svg", 32, (16, 16)),
    ("busy_l.ani", "busy.svg", 64, (16, 16)),
]


class PictureError(Exception):
    pass


# --- Reading the pictures -------------------------------------------------


def numbers(text):
    return [float(n) for n in re.findall(r"-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", text)]


def colour(text):
    if text in (None, "none"):
        return None
    match = re.fullmatch(r"#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})", text.strip())
    if not match:
        raise PictureError(f"colour {text!r} is not #rgb or #rrggbb")
    digits = match.group(1)
    if len(digits) == 3:
        digits = "".join(c * 2 for c in digits)
    return tuple(int(digits[i : i + 2], 16) / 255 for i in (0, 2, 4))


def arc_points(start, radii, rotation, large, sweep, end, steps_per_radian=8):
    """Points along an SVG elliptical arc, after start, ending at end."""
    (x1, y1), (x2, y2) = start, end
    rx, ry = abs(radii[0]), abs(radii[1])
    if rx == 0 or ry == 0 or start == end:
        return [end]
    phi = math.radians(rotation)
    cos_phi, sin_phi = math.cos(phi), math.sin(phi)
    dx, dy = (x1 - x2) / 2, (y1 - y2) / 2
    x1p = cos_phi * dx + sin_phi * dy
    y1p = -sin_phi * dx + cos_phi * dy
    scale = (x1p / rx) ** 2 + (y1p / ry) ** 2
    if scale > 1:
        rx, ry = rx * math.sqrt(scale), ry * math.sqrt(scale)
    numerator = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p
    factor = math.sqrt(max(0.0, numerator / (rx * rx * y1p * y1p + ry * ry * x1p * x1p)))
    if large == sweep:
        factor = -factor
    cxp, cyp = factor * rx * y1p / ry, -factor * ry * x1p / rx
    cx = cos_phi * cxp - sin_phi * cyp + (x1 + x2) / 2
    cy = sin_phi * cxp + cos_phi * cyp + (y1 + y2) / 2
    theta1 = math.atan2((y1p - cyp) / ry, (x1p - cxp) / rx)
    theta2 = math.atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx)
    delta = theta2 - theta1
    if sweep and delta < 0:
        delta += 2 * math.pi
    elif not sweep and delta > 0:
        delta -= 2 * math.pi
    steps = max(2, math.ceil(abs(delta) * max(rx, ry) * steps_per_radian / 2))
    points = []
    for i in range(1, steps + 1):
        t = theta1 + delta * i / steps
        x, y = rx * math.cos(t), ry * math.sin(t)
        points.append((cos_phi * x - sin_phi * y + cx, sin_phi * x + cos_phi * y + cy))
    points[-1] = end
    return points


def bezier_points(p0, p1, p2, p3, steps=16):
    points = []
    for i in range(1, steps + 1):
        t = i / steps
        u = 1 - t
        points.append(tuple(u**3 * a + 3 * u * u * t * b + 3 * u * t * t * c + t**3 * d
                            for a, b, c, d in zip(p0, p1, p2, p3)))
    return points


def path_outlines(d):
    """The path's subpaths as lists of points, with whether each is closed."""
    tokens = re.findall(r"[MLHVACZmlhvacz]|-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", d)
    counts = {"M": 2, "L": 2, "H": 1, "V": 1, "A": 7, "C": 6, "Z": 0}
    outlines, current, position, start = [], None, (0.0, 0.0), (0.0, 0.0)
    i, command = 0, None
    while i < len(tokens):
        if tokens[i].isalpha():
            command = tokens[i]
            i += 1
        if command is None:
            raise PictureError(f"path data {d!r} does not start with a command")
        kind, relative = command.upper(), command.islower()
        values = [float(v) for v in tokens[i : i + counts[kind]]]
        if len(values) != counts[kind]:
            raise PictureError(f"path command {command} lacks numbers in {d!r}")
        i += counts[kind]
        x0, y0 = position
        if kind == "Z":
            if current:
                outlines.append((current, True))
            current, position = None, start
            command = None
            continue
        if kind == "M":
            if current:
                outlines.append((current, False))
            position = (x0 + values[0], y0 + values[1]) if relative else tuple(values)
            current, start = [position], position
            command = "l" if relative else "L"  # further pairs are lines
            continue
        if current is None:
            current = [position]
        if kind == "L":
            points = [(x0 + values[0], y0 + values[1]) if relative else tuple(values)]
        elif kind == "H":
            points = [(x0 + values[0] if relative else values[0], y0)]
        elif kind == "V":
            points = [(x0, y0 + values[0] if relative else values[0])]
        elif kind == "A":
            end = (x0 + values[5], y0 + values[6]) if relative else (values[5], values[6])
            points = arc_points(position, values[0:2], values[2], values[3] != 0,
                                values[4] != 0, end)
        else:  # C
            controls = [(values[j] + (x0 if relative else 0), values[j + 1] + (y0 if relative else 0))
                        for j in (0, 2, 4)]
            points = bezier_points(position, *controls)
        current.extend(points)
        position = points[-1]
    if current:
        outlines.append((current, False))
    return outlines


def circle_outline(cx, cy, r, steps=96):
    return [(cx + r * math.cos(2 * math.pi * i / steps), cy + r * math.sin(2 * math.pi * i / steps))
            for i in range(steps)]


def read_picture(path):
    """The picture's size and its shapes, each a dict of outlines and paint."""
    root = ElementTree.parse(path).getroot()
    if root.tag != SVG + "svg":
        raise PictureError(f"{path}: not an SVG picture")
    view = numbers(root.get("viewBox", ""))
    if len(view) != 4 or view[0] != 0 or view[1] != 0 or view[2] != view[3]:
        raise PictureError(f"{path}: the viewBox must be a square from 0 0")
    shapes = []
    for element in root:
        if element.tag == SVG + "path":
            outlines = path_outlines(element.get("d", ""))
        elif element.tag == SVG + "circle":
            cx, cy, r = (float(element.get(name)) for name in ("cx", "cy", "r"))
            outlines = [(circle_outline(cx, cy, r), True)]
        else:
            raise PictureError(f"{path}: cannot draw a <{element.tag.removeprefix(SVG)}>")
        shape = {
            "outlines": outlines,
            "fill": colour(element.get("fill", "#000")),
            "stroke": colour(element.get("stroke")),
            "width": float(element.get("stroke-width", "1")),
            "turns_per_second": 0.0,
        }
        if shape["stroke"]:
            # A path of one arc or curve has no corner for a join to shape.
            commands = re.findall(r"[LHVACZlhvacz]", element.get("d", ""))
            corners = len(commands) > 1 and element.get("stroke-linejoin") != "round"
            ends = any(not closed for _, closed in outlines) and element.get("stroke-linecap") != "round"
            if corners or ends:
                raise PictureError(f"{path}: only round stroke joins and caps can be drawn")
        for child in element:
            shape["turns_per_second"], shape["centre"] = rotation(path, child)
        shapes.append(shape)
    return view[2], shapes


def rotation(path, element):
    if element.tag != SVG + "animateTransform" or element.get("type") != "rotate":
        raise PictureError(f"{path}: the only animation that can be drawn is a rotation")
    start, end = numbers(element.get("from", "")), numbers(element.get("to", ""))
    seconds = numbers(element.get("dur", ""))
    if len(start) != 3 or len(end) != 3 or start[1:] != end[1:] or not seconds:
        raise PictureError(f"{path}: a rotation needs from, to (about one centre) and dur")
    return (end[0] - start[0]) / 360 / seconds[0], tuple(start[1:])


# --- Drawing --------------------------------------------------------------


def rotated(outlines, centre, degrees):
    a = math.radians(degrees)
    cos_a, sin_a = math.cos(a), math.sin(a)
    cx, cy = centre
    return [([(cx + (x - cx) * cos_a - (y - cy) * sin_a, cy + (x - cx) * sin_a + (y - cy) * cos_a)
              for x, y in points], closed) for points, closed in outlines]


def segments(outlines, close_all):
    result = []
    for points, closed in outlines:
        ring = points + [points[0]] if (closed or close_all) else points
        result.extend(zip(ring, ring[1:]))
        if len(points) == 1:
            result.append((points[0], points[0]))
    return result


def winding(x, y, edges):
    total = 0
    for (x1, y1), (x2, y2) in edges:
        if (y1 <= y) != (y2 <= y):
            if x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                total += 1 if y2 > y1 else -1
    return total


def near(x, y, edges, reach):
    limit = reach * reach
    for (x1, y1), (x2, y2) in edges:
        dx, dy = x2 - x1, y2 - y1
        length = dx * dx + dy * dy
        t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / length))
        ex, ey = x1 + t * dx - x, y1 + t * dy - y
        if ex * ex + ey * ey <= limit:
            return True
    return False


def in_rows(edges, top, bottom):
    return [e for e in edges if min(e[0][1], e[1][1]) <= bottom and max(e[0][1], e[1][1]) >= top]


def layers(shapes, seconds):
    """Each paint of the picture at this moment: colour, test, edges, reach."""
    for shape in shapes:
        outlines = shape["outlines"]
        if shape["turns_per_second"]:
            outlines = rotated(outlines, shape["centre"], 360 * shape["turns_per_second"] * seconds)
        if shape["fill"]:
            yield shape["fill"], "fill", segments(outlines, True), 0.0
        if shape["stroke"]:
            yield shape["stroke"], "stroke", segments(outlines, False), shape["width"] / 2


def distance(x, y, edges):
    best = math.inf
    for (x1, y1), (x2, y2) in edges:
        dx, dy = x2 - x1, y2 - y1
        length = dx * dx + dy * dy
        t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / length))
        best = min(best, math.hypot(x1 + t * dx - x, y1 + t * dy - y))
    return best


def whole_pixel(x, y, kind, edges, reach, half_diagonal):
    """Whether every sample of the pixel centred at (x, y) is painted (True)
    or none is (False), or None when the paint's edge crosses the pixel."""
    margin = distance(x, y, edges) - reach
    if kind == "fill":
        return winding(x, y, edges) != 0 if margin > half_diagonal + 1e-9 else None
    if margin > half_diagonal + 1e-9:
        return False
    return True if margin < -half_diagonal - 1e-9 else None


def pixel(row, column, unit, nearby):
    """The pixel's (r, g, b, a), the average of its samples; a pixel that no
    edge crosses has one colour and takes one sample."""
    cx, cy = (column + 0.5) * unit, (row + 0.5) * unit
    whole = [whole_pixel(cx, cy, kind, edges, reach, unit * math.sqrt(0.5))
             for _, kind, edges, reach in nearby]
    samples = 1 if None not in whole else SAMPLES
    total = [0.0, 0.0, 0.0, 0.0]  # premultiplied
    for sy in range(samples):
        y = (row + (sy + 0.5) / samples) * unit
        for sx in range(samples):
            x = (column + (sx + 0.5) / samples) * unit
            r = g = b = a = 0.0
            for ((cr, cg, cb), kind, edges, reach), known in zip(nearby, whole):
                hit = known
                if hit is None:
                    hit = winding(x, y, edges) != 0 if kind == "fill" else near(x, y, edges, reach)
                if hit:  # an opaque paint over what is below
                    r, g, b, a = cr, cg, cb, 1.0
            total = [t + v for t, v in zip(total, (r * a, g * a, b * a, a))]
    count = samples * samples
    alpha = total[3] / count
    colour_part = [0, 0, 0] if alpha == 0 else [round(t / count / alpha * 255) for t in total[:3]]
    return (*colour_part, round(alpha * 255))


def draw(view_size, shapes, size, seconds=0.0):
    """Rows of (r, g, b, a) bytes, top row first, not premultiplied."""
    unit = view_size / size
    painted = list(layers(shapes, seconds))
    rows = []
    for row in range(size):
        # Only edges within reach of the row can decide its pixels.
        top, bottom = row * unit - unit, (row + 2) * unit
        nearby = [(c, kind, in_rows(e, top - reach, bottom + reach), reach)
                  for c, kind, e, reach in painted]
        rows.append([pixel(row, column, unit, nearby) for column in range(size)])
    return rows


# --- Writing cursor files ---------------------------------------------------


def cur_file(rows, hotspot):
    """A .cur file: one 32-bit image with its AND mask (set where clear)."""
    size = len(rows)
    colour_bytes = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(colour_bytes) + len(mask), 0, 0, 0, 0)
    image = header + colour_bytes + bytes(mask)
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, hotspot[0], hotspot[1],
                        len(image), 6 + 16)
    return directory + entry + image


def chunk(tag, data):
    return tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def ani_file(frames, jiffies_per_frame, title):
    """A .ani file: the frames, each a .cur file, shown in order."""
    AF_ICON = 1  # the frames are icon or cursor files
    header = struct.pack("<9I", 36, len(frames), len(frames), 0, 0, 0, 0, jiffies_per_frame, AF_ICON)
    info = b"INFO" + chunk(b"INAM", title.encode("ascii") + b"\0")
    frame_list = b"fram" + b"".join(chunk(b"icon", frame) for frame in frames)
    body = b"ACON" + chunk(b"LIST", info) + chunk(b"anih", header) + chunk(b"LIST", frame_list)
    return chunk(b"RIFF", body)


def make(name, picture, size, hotspot_at):
    view_size, shapes = read_picture(PICTURES / picture)
    hotspot = tuple(math.floor(v * size / view_size) for v in hotspot_at)
    turning = [s["turns_per_second"] for s in shapes if s["turns_per_second"]]
    if name.endswith(".cur"):
        if turning:
            raise PictureError(f"{picture} is animated: make {name} an .ani")
        return cur_file(draw(view_size, shapes, size), hotspot)
    if not turning:
        raise PictureError(f"{picture} does not move: make {name} a .cur")
    seconds_per_turn = 1 / abs(turning[0])
    jiffies = round(seconds_per_turn * JIFFIES_PER_SECOND / ANI_FRAMES)
    frames = [cur_file(draw(view_size, shapes, size, seconds_per_turn * i / ANI_FRAMES), hotspot)
              for i in range(ANI_FRAMES)]
    return ani_file(frames, jiffies, Path(name).stem)


def main(arguments):
    check = arguments == ["--check"]
    if arguments and not check:
        print("usage: make_cursors.py [--check]", file=sys.stderr)
        return 2
    stale = []
    for name, picture, size, hotspot in CURSOR_TABLE:
        try:
            data = make(name, picture, size, hotspot)
        except (PictureError, OSError, ElementTree.ParseError) as error:
            print(f"make_cursors: {name}: {error}", file=sys.stderr)
            return 1
        target = CURSORS / name
        if check:
            if not target.is_file() or target.read_bytes() != data:
                stale.append(name)
        else:
            CURSORS.mkdir(exist_ok=True)
            target.write_bytes(data)
            print(f"{target.relative_to(ROOT)}: {len(data)} bytes")
    if stale:
        print("make_cursors: out of date with their pictures (run tools/make_cursors.py): "
              + ", ".join(stale), file=sys.stderr)
        return 1
    if check:
        print(f"make_cursors: all {len(CURSOR_TABLE)} cursor files match their pictures")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
