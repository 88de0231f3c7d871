#!/usr/bin/env python3
"""Writes the suite's stand-in Flash client: a small SWF movie that shows and reports the
values the entry page passes to it.

    make_test_movie.py OUT.swf

On its first frame the movie reads the flashvars servertype, docroot and lang, shows them in a
text field, and loads DOCROOT + "flash/received.txt?servertype=...&docroot=...&lang=..." from
the web server (each value escaped), so the server's access log proves what it received. Then
a square moves across the stage, frame after frame, for ever.

The file is written byte by byte after the public SWF file format (version 8, uncompressed):
a header, then tags; shapes, matrices and rectangles are bit-packed, actions are AVM1 byte code.
"""
import struct
import sys

WIDTH, HEIGHT = 960, 600  # pixels, as the entry page's <object> sizes it
TWIPS = 20                # SWF lengths are in twentieths of a pixel
FRAME_RATE = 24
SWEEP_FRAMES = 48         # frames the square needs to cross the stage

SHAPE_ID, FONT_ID, TEXT_ID = 1, 2, 3
SQUARE_DEPTH, TEXT_DEPTH = 1, 2
SQUARE = 120 * TWIPS


class Bits:
    """Big-endian bit packing, padded to whole bytes, as SWF records are stored."""

    def __init__(self):
        self.bits = []

    def unsigned(self, width, value):
        self.bits += [(value >> (width - 1 - i)) & 1 for i in range(width)]
        return self

    def signed(self, width, value):
        return self.unsigned(width, value & ((1 << width) - 1))

    def bytes(self):
        padded = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, padded[i:i + 8])), 2) for i in range(0, len(padded), 8))


def signed_width(*values):
    """Bits a signed field needs to hold every value (at least one)."""
    return max(max(v.bit_length() if v >= 0 else (~v).bit_length() for v in values) + 1, 1)


def rect(xmin, xmax, ymin, ymax):
    width = signed_width(xmin, xmax, ymin, ymax)
    bits = Bits().unsigned(5, width)
    for v in (xmin, xmax, ymin, ymax):
        bits.signed(width, v)
    return bits.bytes()


def translate(x, y):
    """A MATRIX that only moves: no scale, no rotation."""
    width = signed_width(x, y)
    return Bits().unsigned(1, 0).unsigned(1, 0).unsigned(5, width).signed(width, x).signed(width, y).bytes()


def tag(code, body=b""):
    if len(body) < 0x3F:
        return struct.pack("<H", code << 6 | len(body)) + body
    return struct.pack("<HI", code << 6 | 0x3F, len(body)) + body


def string(text):
    return text.encode("utf-8") + b"\0"


def rgb(value):
    return bytes([(value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF])


# Tags (codes of the format).
END, SHOW_FRAME, DEFINE_SHAPE, SET_BACKGROUND_COLOR, DO_ACTION = 0, 1, 2, 9, 12
PLACE_OBJECT2, DEFINE_EDIT_TEXT, DEFINE_FONT2, FILE_ATTRIBUTES = 26, 37, 48, 69
PLACE_HAS_CHARACTER, PLACE_HAS_MATRIX, PLACE_MOVE = 0x02, 0x04, 0x01


def square_shape():
    """A filled square with its corner at the origin, one solid fill and no outline."""
    body = struct.pack("<H", SHAPE_ID) + rect(0, SQUARE, 0, SQUARE)
    body += bytes([1, 0x00]) + rgb(0x2B6CB0) + bytes([0])  # one solid fill, no line styles
    bits = Bits().unsigned(4, 1).unsigned(4, 0)            # fill index bits, line index bits
    # Style change: select fill 1 (fill style 1 lies to the right of the path), move to 0,0.
    bits.unsigned(1, 0).unsigned(1, 0).unsigned(1, 0).unsigned(1, 1).unsigned(1, 0).unsigned(1, 1)
    bits.unsigned(5, 1).signed(1, 0).signed(1, 0).unsigned(1, 1)
    width = signed_width(SQUARE, -SQUARE)
    for vertical, delta in ((0, SQUARE), (1, SQUARE), (0, -SQUARE), (1, -SQUARE)):
        # Straight edge, horizontal or vertical only.
        bits.unsigned(1, 1).unsigned(1, 1).unsigned(4, width - 2).unsigned(1, 0)
        bits.unsigned(1, vertical).signed(width, delta)
    bits.unsigned(6, 0)  # end of shape
    return tag(DEFINE_SHAPE, body + bits.bytes())


def device_font():
    """The player's own sans-serif font: a font without glyphs, named _sans."""
    name = b"_sans"
    flags = 0x04  # wide character codes, as SWF 6 and later require
    return tag(DEFINE_FONT2, struct.pack("<HBBB", FONT_ID, flags, 0, len(name)) + name + struct.pack("<H", 0))


def report_field():
    """A read-only, multi-line text field bound to the variable "report"."""
    flags = 0x40 | 0x20 | 0x08 | 0x04 | 0x01  # word wrap, multi-line, read-only, colour, font
    flags2 = 0x10                              # not selectable
    body = struct.pack("<H", TEXT_ID) + rect(0, 900 * TWIPS, 0, 200 * TWIPS)
    body += bytes([flags, flags2]) + struct.pack("<HH", FONT_ID, 24 * TWIPS)
    body += rgb(0x1A202C) + b"\xff" + string("report")
    return tag(DEFINE_EDIT_TEXT, body)


def place(depth, character, x, y):
    return tag(PLACE_OBJECT2, bytes([PLACE_HAS_CHARACTER | PLACE_HAS_MATRIX]) +
               struct.pack("<HH", depth, character) + translate(x, y))


def move(depth, x, y):
    return tag(PLACE_OBJECT2, bytes([PLACE_MOVE | PLACE_HAS_MATRIX]) + struct.pack("<H", depth) + translate(x, y))


class Actions:
    """AVM1 byte code, written as a stack machine program."""
    PUSH, GET_VARIABLE, SET_VARIABLE, STRING_ADD = 0x96, 0x1C, 0x1D, 0x21
    CALL_FUNCTION, GET_URL2, GOTO_FRAME, PLAY = 0x3D, 0x9A, 0x81, 0x06

    def __init__(self):
        self.code = b""

    def op(self, code, payload=b""):
        self.code += bytes([code]) + (struct.pack("<H", len(payload)) + payload if code >= 0x80 else b"")
        return self

    def text(self, value):
        return self.op(self.PUSH, b"\x00" + string(value))

    def number(self, value):
        return self.op(self.PUSH, b"\x07" + struct.pack("<I", value))

    def variable(self, name):
        return self.text(name).op(self.GET_VARIABLE)

    def escaped(self, name):
        # escape(name): arguments are pushed last to first, then their count and the name.
        return self.variable(name).number(1).text("escape").op(self.CALL_FUNCTION)

    def join(self):
        return self.op(self.STRING_ADD)

    def body(self):
        return self.code + b"\x00"


def first_frame_actions():
    names = ("servertype", "docroot", "lang")
    a = Actions()
    # report = "servertype=" + servertype + "\n" + ... : what the text field shows.
    a.text("report").text("")
    for name in names:
        a.text(name + "=").join().variable(name).join().text("\n").join()
    a.op(Actions.SET_VARIABLE)
    # loadVariablesNum(docroot + "flash/received.txt?servertype=" + escape(servertype) + ..., 0)
    a.variable("docroot").text("flash/received.txt").join()
    for i, name in enumerate(names):
        a.text(("?" if i == 0 else "&") + name + "=").join().escaped(name).join()
    # The flag byte holds, from its top bit down, "load variables", "the target is a clip" and,
    # in the low two bits, the method of sending the clip's variables (0: none).
    a.text("_level0").op(Actions.GET_URL2, bytes([0x80]))
    return tag(DO_ACTION, a.body())


def loop_actions():
    """gotoAndPlay(2): the sweep repeats without running the first frame again."""
    return tag(DO_ACTION, Actions().op(Actions.GOTO_FRAME, struct.pack("<H", 1)).op(Actions.PLAY).body())


def movie():
    top = 300 * TWIPS
    span = WIDTH * TWIPS - SQUARE
    tags = [tag(FILE_ATTRIBUTES, bytes([0x01, 0, 0, 0])),  # may use the network
            tag(SET_BACKGROUND_COLOR, rgb(0xE2E8F0)),
            square_shape(), device_font(), report_field(),
            place(SQUARE_DEPTH, SHAPE_ID, 0, top), place(TEXT_DEPTH, TEXT_ID, 30 * TWIPS, 30 * TWIPS),
            first_frame_actions(), tag(SHOW_FRAME)]
    for frame in range(1, SWEEP_FRAMES):
        tags.append(move(SQUARE_DEPTH, span * frame // (SWEEP_FRAMES - 1), top))
        if frame == SWEEP_FRAMES - 1:
            tags.append(loop_actions())
        tags.append(tag(SHOW_FRAME))
    tags.append(tag(END))
    body = rect(0, WIDTH * TWIPS, 0, HEIGHT * TWIPS) + struct.pack("<HH", FRAME_RATE << 8, SWEEP_FRAMES)
    body += b"".join(tags)
    return b"FWS" + bytes([8]) + struct.pack("<I", 8 + len(body)) + body


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_test_movie.py OUT.swf")
    with open(sys.argv[1], "wb") as out:
        out.write(movie())
