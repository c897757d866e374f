"""The Quarnel app icon: a rounded indigo square holding a white "Q".

Geometry is in unit coordinates (0..1 across the canvas) so every size is
drawn from the same shapes rather than scaled from one bitmap; small sizes
stay crisp that way. Edges are anti-aliased by drawing large and averaging.
"""

from PIL import Image, ImageDraw

# Square: margin around it and corner radius, as fractions of the canvas.
MARGIN = 0.0625
CORNER = 0.19

# Vertical gradient of the square, top to bottom.
TOP = (99, 102, 241)
BOTTOM = (55, 48, 163)

GLYPH = (255, 255, 255)

# The letter: a slightly tall ring and a tail that starts inside it and
# crosses its lower right. A short tail with a flat inner end keeps it
# reading as a letter, not as a magnifying glass.
RING_CENTRE = (0.5, 0.48)
RING_OUTER = (0.25, 0.265)
RING_INNER = (0.148, 0.163)
TAIL_FROM = (0.555, 0.555)
TAIL_TO = (0.725, 0.745)
TAIL_WIDTH = 0.1


def _oversampling(size):
    # At least a 1024-pixel working canvas, and at least 4x: enough samples
    # per output pixel for smooth curves even at 16 px.
    return max(4, -(-1024 // size))


def _gradient(side):
    column = Image.new("RGB", (1, side))
    pixels = []
    for y in range(side):
        t = y / (side - 1)
        pixels.append(tuple(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM)))
    column.putdata(pixels)
    return column.resize((side, side), Image.NEAREST)


def _oval(draw, centre, radii, fill):
    (cx, cy), (rx, ry) = centre, radii
    draw.ellipse((cx - rx, cy - ry, cx + rx, cy + ry), fill=fill)


def draw(size):
    """Return the icon as a non-premultiplied RGBA image of size x size."""
    side = size * _oversampling(size)

    def px(v):
        return v * side

    square = Image.new("L", (side, side), 0)
    lo, hi = px(MARGIN), px(1 - MARGIN) - 1
    ImageDraw.Draw(square).rounded_rectangle((lo, lo, hi, hi), radius=px(CORNER), fill=255)

    glyph = Image.new("L", (side, side), 0)
    g = ImageDraw.Draw(glyph)
    centre = (px(RING_CENTRE[0]), px(RING_CENTRE[1]))
    _oval(g, centre, (px(RING_OUTER[0]), px(RING_OUTER[1])), 255)
    _oval(g, centre, (px(RING_INNER[0]), px(RING_INNER[1])), 0)
    start = (px(TAIL_FROM[0]), px(TAIL_FROM[1]))
    end = (px(TAIL_TO[0]), px(TAIL_TO[1]))
    g.line((start, end), fill=255, width=round(px(TAIL_WIDTH)))
    cap = px(TAIL_WIDTH) / 2
    _oval(g, end, (cap, cap), 255)

    colour = _gradient(side)
    colour.paste(GLYPH, (0, 0, side, side), glyph)

    # Colour and coverage are averaged separately: the colour layer is opaque
    # everywhere, so edge pixels don't pick up a dark fringe from the
    # transparent surroundings.
    rgb = colour.resize((size, size), Image.BOX)
    alpha = square.resize((size, size), Image.BOX)
    icon = rgb.convert("RGBA")
    icon.putalpha(alpha)

    # Fully transparent pixels carry no colour.
    clear = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    return Image.composite(icon, clear, alpha.point(lambda a: 255 if a else 0))
