"""pyte as the frames need it, with two things of xterm's that pyte 0.8 lacks: ECMA-48's REP
(CSI Ps b: the character drawn last, Ps times more), which frames send where the terminal
description has rep; and an erase of the display that blanks every cell it covers in the
current background (pyte keeps its rows sparse and blanks only the cells drawn before), which
the first frame's one clear relies on where the terminal has bce."""

import pyte


class Screen(pyte.Screen):
    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.last_drawn = ""

    def draw(self, data):
        super().draw(data)
        if data:
            self.last_drawn = data[-1]

    def repeat_last(self, count=1, *rest, **kwargs):
        if self.last_drawn:
            super().draw(self.last_drawn * max(count, 1))

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        x, y = self.cursor.x, self.cursor.y
        cells = {0: [(y, range(x, self.columns))] + [(r, range(self.columns))
                                                     for r in range(y + 1, self.lines)],
                 1: [(r, range(self.columns)) for r in range(y)] + [(y, range(x + 1))],
                 2: [(r, range(self.columns)) for r in range(self.lines)]}.get(how, [])
        for row, columns in cells:
            line = self.buffer[row]
            for column in columns:
                line[column] = self.cursor.attrs


class Stream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, b="repeat_last")


def screen_and_stream(width, height):
    screen = Screen(width, height)
    return screen, Stream(screen)
